/*
 * Turns rows of the table `settings` into a LoanSettings and back. Reading starts from the
 * defaults and lets a known key replace one value, so a missing or unusable row affects its own
 * setting alone. Writing checks the ranges first and then goes through LoanConnection::Write. The
 * day of the last reminder has its own writer, so saving the other settings leaves that day as it
 * is.
 */
#include "loans/loan_settings.h"

#include "loans/loan_connection.h"
#include "loans/loan_sql.h"

#include <optional>

namespace kodrel {

namespace {

// The bounds are inclusive. With 1 to 365, "14" gives 14, while "0", "366" and "abc" give nothing,
// which lets the caller put its default in with value_or.
std::optional<int> NumberIn(const QString& text, int lowest, int highest)
{
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    if (!isNumber || number < lowest || number > highest)
        return std::nullopt;
    return number;
}

} // namespace

QString DefaultReminderSubject()
{
    // The word in braces must match a key in FillReminderMail letter for letter; an unknown one
    // would stay in the mail as typed.
    return QStringLiteral("Напоминание: диск «{название}»");
}

QString DefaultReminderBody()
{
    return QStringLiteral("Здравствуйте, {кто}!\n\n{выдан} вы взяли у меня диск «{название}». Срок возврата "
                          "был {срок}, просрочка — {дней} дн.\nВерните его, пожалуйста.\n");
}

void ApplyStoredSetting(LoanSettings& settings, const QString& key, const QString& value)
{
    using namespace setting_keys;
    const LoanSettings defaults;
    if (key == QLatin1StringView(kLoanPeriodDays)) {
        settings.loanPeriodDays =
            NumberIn(value, kMinLoanPeriodDays, kMaxLoanPeriodDays).value_or(defaults.loanPeriodDays);
    } else if (key == QLatin1StringView(kRemindersOn)) {
        // "0" is off and "1" is on; "2" is out of range and so falls back to the default, on.
        settings.remindersOn = NumberIn(value, 0, 1).value_or(defaults.remindersOn) != 0;
    } else if (key == QLatin1StringView(kReminderHour)) {
        settings.reminderHour = NumberIn(value, 0, 23).value_or(defaults.reminderHour);
    } else if (key == QLatin1StringView(kLastReminderShown)) {
        // Text that is no ISO date gives a null day, which reads as never shown.
        settings.lastReminderShown = QDate::fromString(value, Qt::ISODate);
    } else if (key == QLatin1StringView(kReminderSubject)) {
        settings.reminderSubject = value.isEmpty() ? defaults.reminderSubject : value;
    } else if (key == QLatin1StringView(kReminderBody)) {
        settings.reminderBody = value.isEmpty() ? defaults.reminderBody : value;
    }
}

LoanResult ReadStoredSettings(const QSqlDatabase& db, LoanSettings& settings)
{
    // Reset before the query, so that keys without a row, or a query that fails to run, leave
    // defaults and not the caller's earlier values.
    settings = {};
    Statement read(db, QStringLiteral("SELECT key, value FROM settings"));
    if (!read.run())
        return read.failure();
    while (read.next())
        ApplyStoredSetting(settings, read.value(0).toString(), read.value(1).toString());
    return read.failure();
}

LoanResult StoreSettings(LoanConnection& connection, const LoanSettings& settings)
{
    if (LoanResult writable = connection.Writable(); !writable.ok())
        return writable;
    if (settings.loanPeriodDays < kMinLoanPeriodDays || settings.loanPeriodDays > kMaxLoanPeriodDays)
        return {LoanProblem::LoanPeriodOutOfRange};
    if (settings.reminderHour < 0 || settings.reminderHour > 23)
        return {LoanProblem::ReminderHourOutOfRange};
    return connection.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        using namespace setting_keys;
        // lastReminderShown is left out on purpose of this list: StoreReminderShown writes it, and
        // a LoanSettings read earlier could carry an older day.
        const std::pair<const char*, QString> values[] = {
            {kLoanPeriodDays, QString::number(settings.loanPeriodDays)},
            {kRemindersOn, QString::number(settings.remindersOn ? 1 : 0)},
            {kReminderHour, QString::number(settings.reminderHour)},
            {kReminderSubject, settings.reminderSubject},
            {kReminderBody, settings.reminderBody},
        };
        Statement write(db, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
        for (const auto& [key, value] : values) {
            if (!write.run({QString::fromLatin1(key), value}))
                return write.failure();
        }
        return {};
    });
}

LoanResult StoreReminderShown(LoanConnection& connection, QDate day)
{
    return connection.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        Statement write(db, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
        // Written in the ISO form that ApplyStoredSetting parses; a null day is stored as an empty
        // text and reads back as null.
        if (!write.run({QString::fromLatin1(setting_keys::kLastReminderShown), day.toString(Qt::ISODate)}))
            return write.failure();
        return {};
    });
}

} // namespace kodrel
