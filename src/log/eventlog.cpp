/*
 * Builds the Russian texts of the log entries and writes them to the log file. EventLog::write
 * obeys the logging switch and writeAlways passes it by; both end in WriteLogEntry, which picks
 * the file call by mode. Entries reuse the shared stamp as refreshStamp last left it, so a caller
 * that wants the current time refreshes first.
 */
#include "log/eventlog.h"

#include "platform/textfile.h"

namespace kodrel {

namespace LogEntry {
QString RecordRead(const QString& item)
{
    return QStringLiteral("Запись ") + item + QStringLiteral(" успешно прочитан!");
}
QString RecordDeleted(const QString& item)
{
    return QStringLiteral("Запись ") + item + QStringLiteral(" была успешно удалена!");
}
QString DeletionCancelled(const QString& item)
{
    return QStringLiteral("Удаление записи ") + item + QStringLiteral(" отменено!");
}
QString RecordMissing(const QString& item)
{
    return item + QStringLiteral(" Запись не существует!");
}
QString Cleared(const QString& date, const QString& time)
{
    return QStringLiteral("Лог очищен ") + date + QStringLiteral(" в ") + time;
}
} // namespace LogEntry

namespace {

QString StampedLine(const QString& date, const QString& time, const QString& message)
{
    // With a stamp never refreshed both texts are empty, and the line starts with two spaces
    // before the message.
    return date + u' ' + time + u' ' + message + kLineBreak;
}
} // namespace

void EventLog::refreshStamp()
{
    stamp_.date = clock_.dateText();
    stamp_.time = clock_.timeText();
}

void EventLog::write(const Stamp& stamp, const QString& entry, LogMode mode) const
{
    if (enabled_)
        WriteLogEntry(stamp, entry, mode);
}

void EventLog::writeAlways(const QString& entry, LogMode mode) const
{
    WriteLogEntry(stamp_, entry, mode);
}

void WriteLogEntry(const QString& date, const QString& time, const QString& message, LogMode mode)
{
    switch (mode) {
    case LogMode::Append:
        AppendText(kLogFileName, StampedLine(date, time, message)).throwIfFailed();
        return;
    case LogMode::AppendOrCreate:
        AppendOrCreateText(kLogFileName, StampedLine(date, time, message),
                           StampedLine(date, time, LogEntry::LogCreated))
            .throwIfFailed();
        return;
    case LogMode::AppendIfPresent:
        // Only absence is passed over: a file that is there but fails to take the line still
        // raises.
        if (FileExists(kLogFileName))
            AppendText(kLogFileName, StampedLine(date, time, message)).throwIfFailed();
        return;
    case LogMode::AppendQuietly:
        // The result is dropped on purpose, without the throwIfFailed of the other modes.
        AppendText(kLogFileName, StampedLine(date, time, message));
        return;
    }
}

void ClearLog(const QString& date, const QString& time)
{
    // The clearing text carries its own date and time, so it bypasses StampedLine and needs only
    // the line break.
    ReplaceTextAtomically(kLogFileName, LogEntry::Cleared(date, time) + kLineBreak).throwIfFailed();
}

} // namespace kodrel
