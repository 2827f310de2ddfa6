// The system clock's date and time texts on Unix: the user's formats as the C
// library has them, %x the short date and %X the long time of LC_TIME. (Qt's
// long time format would add a time zone.)
#include "platform/clock_system.h"

#include <clocale>
#include <ctime>

namespace kodrel {

namespace {
QString FormatNow(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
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
    return FormatNow("%x");
}

QString SystemClock::timeText()
{
    return FormatNow("%X");
}

} // namespace kodrel
