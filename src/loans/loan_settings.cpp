#include "loans/loan_settings.h"

#include <optional>

namespace kodrel {

namespace {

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
        settings.remindersOn = NumberIn(value, 0, 1).value_or(defaults.remindersOn) != 0;
    } else if (key == QLatin1StringView(kReminderHour)) {
        settings.reminderHour = NumberIn(value, 0, 23).value_or(defaults.reminderHour);
    } else if (key == QLatin1StringView(kLastReminderShown)) {
        settings.lastReminderShown = QDate::fromString(value, Qt::ISODate);
    } else if (key == QLatin1StringView(kReminderSubject)) {
        settings.reminderSubject = value.isEmpty() ? defaults.reminderSubject : value;
    } else if (key == QLatin1StringView(kReminderBody)) {
        settings.reminderBody = value.isEmpty() ? defaults.reminderBody : value;
    }
}

} // namespace kodrel
