// The system clock's counters and pause; the date and time texts are the
// platform folder's (unix/clock_formats.cpp, win/clock_formats.cpp).
#include "platform/clock_system.h"

#include <QThread>
#include <chrono>

namespace kodrel {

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
