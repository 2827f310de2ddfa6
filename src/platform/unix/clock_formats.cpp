// The system clock's date and time texts on Unix: the user's formats as the C
// library has them, %x the short date and %X the long time of LC_TIME. (Qt's
// long time format would add a time zone.)
#include "platform/clock_system.h"

#include <clocale>
#include <ctime>

namespace kodrel {

namespace {
QString Format(std::time_t moment, const char* format)
{
    std::tm local{};
    localtime_r(&moment, &local);
    char buffer[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const size_t length = std::strftime(buffer, sizeof buffer, format, &local);
#pragma GCC diagnostic pop
    return QString::fromLocal8Bit(buffer, static_cast<qsizetype>(length));
}
} // namespace

SystemClock::SystemClock()
{
    std::setlocale(LC_TIME, "");
}

QString SystemClock::dateText()
{
    return Format(std::time(nullptr), "%x");
}

QString SystemClock::timeText()
{
    // The main window's clock asks ten times a second; the text changes once a second.
    static std::time_t shownAt = -1;
    static QString shown;
    const std::time_t now = std::time(nullptr);
    if (now != shownAt) {
        shown = Format(now, "%X");
        shownAt = now;
    }
    return shown;
}

} // namespace kodrel
