// The event log, kodrel.log: one line per notable action, "date time message"
// in the user's formats, CR LF after every line, Windows-1251. Every entry
// opens the file, writes, flushes and closes it again.
#pragma once

#include "platform/services.h"

#include <QString>

namespace kodrel {

inline const QString kLogFileName = QStringLiteral("kodrel.log");

// The log grows until it is cleared; a larger file is offered for clearing at start.
inline constexpr std::int32_t kLogSizeLimit = 51200;

// The shared stamp that dates most entries. Both texts are empty until a
// command refreshes them.
struct Stamp {
    QString date; // StampDate
    QString time; // StampTime
};

enum class LogMode {
    Append,          // the file must exist; a failure is reported
    AppendOrCreate,  // a missing file is created with "Лог создан" instead of the message
    AppendIfPresent, // a missing file is passed over silently
    AppendQuietly,   // every failure is passed over; the entry is lost
};

// Writes one stamped line. Reported failures raise EInOutError.
void WriteLogEntry(const QString& date, const QString& time, const QString& message, LogMode mode);
inline void WriteLogEntry(const Stamp& stamp, const QString& message, LogMode mode)
{
    WriteLogEntry(stamp.date, stamp.time, message, mode);
}

// Replaces the log by one clearing line. Failures raise EInOutError.
void ClearLog(const QString& date, const QString& time);

// The program's event log: the shared stamp, the clock it is read from, and
// whether logging is on. Most entries are written only while logging is on;
// the few that the setting does not govern go through writeAlways.
class EventLog {
public:
    explicit EventLog(IClock& clock) : clock_(clock) {}

    bool enabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }

    const Stamp& stamp() const { return stamp_; }
    // RefreshStamp: the current date, then the current time.
    void refreshStamp();

    // Writes the entry under the shared stamp, or under the given one, when
    // logging is on; nothing otherwise. Reported failures raise EInOutError.
    void write(const QString& entry, LogMode mode) const { write(stamp_, entry, mode); }
    void write(const Stamp& stamp, const QString& entry, LogMode mode) const;
    // Writes the entry under the shared stamp whatever the setting says.
    void writeAlways(const QString& entry, LogMode mode) const;

private:
    IClock& clock_;
    Stamp stamp_;
    bool enabled_ = false;
};

// The texts of the entries, all in one place, numbered as the log's list of
// entries has them.
namespace LogEntry {
inline const QString ProgramStarted = QStringLiteral("Программа запущена!");                    // 1
inline const QString LogCreated = QStringLiteral("Лог создан");                                 // 2 and 4
inline const QString MainWindowShown = QStringLiteral("Главное окно показано");                 // 3
inline const QString MainWindowHidden = QStringLiteral("Главное окно скрыто");                  // 5
inline const QString ExitAttempt = QStringLiteral("Попытка выхода из программы...");            // 6
inline const QString Finished = QStringLiteral("Успешно...");                                   // 7
inline const QString OpeningSite = QStringLiteral("Открытие сайта...");                         // 8
inline const QString AboutOpened = QStringLiteral("Открыто окно \"О программе\"");              // 9
inline const QString SettingsOpened = QStringLiteral("Открыто окно настроек");                  // 10
inline const QString SettingsLeftUnchanged = QStringLiteral("Выход без изменения настроек..."); // 11
inline const QString SettingsChanged = QStringLiteral("Настройки изменены...");                 // 12
QString RecordRead(const QString& item);                                                        // 13
QString RecordDeleted(const QString& item);                                                     // 14
QString DeletionCancelled(const QString& item);                                                 // 15
QString RecordMissing(const QString& item);                                                     // 16
inline const QString CatalogueRead = QStringLiteral("База прочитана");                          // 17
inline const QString ConversionDone = QStringLiteral("Конвертация базы завершена");             // 18
QString Cleared(const QString& date, const QString& time); // 19, a whole line without a stamp
} // namespace LogEntry

} // namespace kodrel
