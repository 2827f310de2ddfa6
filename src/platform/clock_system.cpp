#include "platform/clock_system.h"

#include <QDateTime>
#include <QLocale>
#include <QThread>
#include <chrono>
#include <clocale>
#include <ctime>

namespace kodrel {

namespace {

#ifndef _WIN32
// The user's formats as the C library has them: %x is the short date and %X
// the long time of LC_TIME. (Qt's long time format would add a time zone.)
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
#endif

} // namespace

SystemClock::SystemClock()
{
#ifndef _WIN32
    std::setlocale(LC_TIME, "");
#endif
}

QString SystemClock::dateText()
{
#ifdef _WIN32
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
#else
    return FormatNow("%x");
#endif
}

QString SystemClock::timeText()
{
#ifdef _WIN32
    return QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat);
#else
    return FormatNow("%X");
#endif
}

std::uint32_t SystemClock::tickCount()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint64_t SystemClock::performanceCounter()
{
    return static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

void SystemClock::pause(int milliseconds)
{
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

} // namespace kodrel
