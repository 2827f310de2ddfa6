// The loan book's own settings, kept in its table `settings`: how long a disc
// may stay out, and when and how overdue discs are recalled.
#pragma once

#include "loans/loan_result.h"

#include <QDate>
#include <QString>

class QSqlDatabase;

namespace kodrel {

class LoanConnection;

inline constexpr int kDefaultLoanPeriodDays = 14;
inline constexpr int kMinLoanPeriodDays = 1;
inline constexpr int kMaxLoanPeriodDays = 365;
inline constexpr int kDefaultReminderHour = 10;

// The reminder mail's templates; the fields in braces are filled by
// FillReminderMail (reminders.h).
QString DefaultReminderSubject();
QString DefaultReminderBody();

struct LoanSettings {
    int loanPeriodDays = kDefaultLoanPeriodDays; // 1 to 365
    bool remindersOn = true;
    int reminderHour = kDefaultReminderHour; // 0 to 23, local time
    QDate lastReminderShown;                 // null: never shown
    QString reminderSubject = DefaultReminderSubject();
    QString reminderBody = DefaultReminderBody();
    bool operator==(const LoanSettings&) const = default;
};

// The settings' keys in the table and their stored texts. A value missing,
// not a number or out of range reads as its default, and so does an empty
// template.
namespace setting_keys {
inline constexpr const char* kLoanPeriodDays = "loan_period_days";
inline constexpr const char* kRemindersOn = "reminders_on";
inline constexpr const char* kReminderHour = "reminder_hour";
inline constexpr const char* kLastReminderShown = "last_reminder_shown";
inline constexpr const char* kReminderSubject = "reminder_subject";
inline constexpr const char* kReminderBody = "reminder_body";
} // namespace setting_keys

// Takes one stored value into the settings (an unknown key is passed over).
void ApplyStoredSetting(LoanSettings& settings, const QString& key, const QString& value);

// The settings as the loan book keeps them (see LoanBook::ReadSettings and
// LoanBook::WriteSettings).
LoanResult ReadStoredSettings(const QSqlDatabase& db, LoanSettings& settings);
LoanResult StoreSettings(LoanConnection& connection, const LoanSettings& settings);
LoanResult StoreReminderShown(LoanConnection& connection, QDate day);

} // namespace kodrel
