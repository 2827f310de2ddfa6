// The system clock's date and time texts on Windows: the user's regional
// formats as Windows keeps them, through Qt's system locale.
#include "platform/clock_system.h"

#include <QDateTime>
#include <QLocale>

namespace kodrel {

SystemClock::SystemClock() = default;

QString SystemClock::dateText()
{
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
}

QString SystemClock::timeText()
{
    return QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat);
}

} // namespace kodrel
