// When the program recalls the overdue discs, and the words it uses: the
// notification and the reminder mail. Pure functions of the settings and a
// clock the caller passes, so that every hour and day can be tried.
//
// The program looks once at start and then at the times NextReminderCheck
// gives; each time it asks ShouldRemind with the number of overdue loans,
// shows OverdueNotice when told to, and notes the day
// (LoanBook::NoteReminderShown). Days missed while the program was not
// running are caught up once, not once per day.
#pragma once

#include "loans/loan_book.h"
#include "loans/loan_settings.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kodrel {

enum class ReminderCheck {
    AtStart,      // the look at start: the hour does not matter
    WhileRunning, // a later look: only once the reminder hour has come
};

// Whether to show the reminder now: reminders on, none shown today (a day
// noted later than today, under a clock once set ahead, counts as none), the
// hour come when the program is running, and at least one loan overdue.
bool ShouldRemind(const LoanSettings& settings, const QDateTime& now, ReminderCheck check,
                  qsizetype overdueLoans);

// When the running program should look again, always later than `now`: the
// reminder hour today when it is still to come and nothing was shown today,
// else the next hour mark while a reminder is still owed today, else the
// reminder hour tomorrow. With reminders off, the reminder hour tomorrow
// too (call again when the settings change).
QDateTime NextReminderCheck(const LoanSettings& settings, const QDateTime& now);

// «диск», «диска» or «дисков», as Russian counts `count` discs.
QString DiscsWord(qsizetype count);

struct ReminderNotice {
    QString title; // «Просрочено: 3 диска»
    QString body;  // «Название — Кто» for the first three, then «и ещё N»
};
ReminderNotice OverdueNotice(const QList<LoanRow>& overdue);

struct MailText {
    QString subject;
    QString body;
};
// The reminder mail for one loan from the settings' templates: {название},
// {кто}, {выдан}, {срок} (dates as dd.MM.yyyy, «неизвестно» when there is
// none) and {дней}, the days overdue on `today` (0 when not overdue). Any
// other text in braces stays as typed, and the values are not read again
// for fields.
MailText FillReminderMail(const LoanSettings& settings, const LoanRow& loan, QDate today);

} // namespace kodrel
