#include "loans/reminders.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace kodrel {

namespace {

constexpr int kTitlesShown = 3;
constexpr qint64 kHourSeconds = qint64{60} * 60;

// Whether the day calls for a reminder, before any loan is looked at. Only a
// reminder shown today counts: a day still to come was noted under a clock
// set ahead, and is no valid day yet.
bool ReminderOwed(const LoanSettings& settings, QDate today)
{
    return settings.remindersOn && settings.lastReminderShown != today;
}

// `hour`:00 local time on `day`; when that hour is skipped by a change to
// daylight saving time, the first whole hour after it.
QDateTime HourMark(QDate day, int hour)
{
    for (; hour < 24; ++hour) {
        QDateTime mark(day, QTime(hour, 0));
        if (mark.isValid())
            return mark;
    }
    return QDateTime(day.addDays(1), QTime(0, 0));
}

QString DateText(const std::optional<QDate>& day)
{
    return day ? day->toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("неизвестно");
}

} // namespace

bool ShouldRemind(const LoanSettings& settings, const QDateTime& now, ReminderCheck check,
                  qsizetype overdueLoans)
{
    const QDateTime local = now.toLocalTime();
    if (overdueLoans <= 0 || !ReminderOwed(settings, local.date()))
        return false;
    return check == ReminderCheck::AtStart || local.time().hour() >= settings.reminderHour;
}

QDateTime NextReminderCheck(const LoanSettings& settings, const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    const QDate today = local.date();
    QDateTime next;
    if (!ReminderOwed(settings, today))
        next = HourMark(today.addDays(1), settings.reminderHour);
    else if (local.time().hour() < settings.reminderHour)
        next = HourMark(today, settings.reminderHour);
    else
        next = local.time().hour() < 23 ? HourMark(today, local.time().hour() + 1)
                                        : HourMark(today.addDays(1), 0);
    // An hour repeated when daylight saving time ends can put the mark
    // behind `now`: the look is never sooner than the next hour.
    return next > local ? next : local.addSecs(kHourSeconds);
}

QString DiscsWord(qsizetype count)
{
    const qsizetype lastTwo = count % 100;
    const qsizetype last = count % 10;
    if (lastTwo >= 11 && lastTwo <= 14)
        return QStringLiteral("дисков");
    if (last == 1)
        return QStringLiteral("диск");
    if (last >= 2 && last <= 4)
        return QStringLiteral("диска");
    return QStringLiteral("дисков");
}

ReminderNotice OverdueNotice(const QList<LoanRow>& overdue)
{
    ReminderNotice notice;
    notice.title = QStringLiteral("Просрочено: %1 %2").arg(overdue.size()).arg(DiscsWord(overdue.size()));
    QStringList lines;
    for (qsizetype i = 0; i < overdue.size() && i < kTitlesShown; ++i) {
        const LoanRow& loan = overdue[i];
        lines.append(loan.record.title + QStringLiteral(" — ") +
                     (loan.person.isEmpty() ? loan.record.who : loan.person));
    }
    if (overdue.size() > kTitlesShown)
        lines.append(QStringLiteral("и ещё %1").arg(overdue.size() - kTitlesShown));
    notice.body = lines.join(u'\n');
    return notice;
}

MailText FillReminderMail(const LoanSettings& settings, const LoanRow& loan, QDate today)
{
    std::optional<QDate> lentOn;
    if (loan.lentAt)
        lentOn = loan.lentAt->date();
    const qint64 daysOverdue = loan.dueOn ? std::max<qint64>(0, loan.dueOn->daysTo(today)) : 0;
    const QHash<QString, QString> fields = {
        {QStringLiteral("название"), loan.record.title},
        {QStringLiteral("кто"), loan.person.isEmpty() ? loan.record.who : loan.person},
        {QStringLiteral("выдан"), DateText(lentOn)},
        {QStringLiteral("срок"), DateText(loan.dueOn)},
        {QStringLiteral("дней"), QString::number(daysOverdue)},
    };
    // One pass over the template: a value holding braces is never read as a field.
    static const QRegularExpression field(QStringLiteral("\\{([^{}]*)\\}"));
    const auto fill = [&fields](const QString& text) {
        QString filled;
        qsizetype copied = 0;
        for (const QRegularExpressionMatch& match : field.globalMatch(text)) {
            const auto value = fields.constFind(match.captured(1));
            if (value == fields.constEnd())
                continue;
            filled += QStringView(text).mid(copied, match.capturedStart() - copied);
            filled += *value;
            copied = match.capturedEnd();
        }
        filled += QStringView(text).mid(copied);
        return filled;
    };
    return {fill(settings.reminderSubject), fill(settings.reminderBody)};
}

} // namespace kodrel
