#include "windows/overdue_reminder.h"

#include "loans/loan_book.h"
#include "loans/reminders.h"
#include "windows/controls.h"

#include <algorithm>

namespace kodrel {

namespace {

// However far the next look is, the timer is set for at most an hour, so that
// a clock moved or a machine woken from sleep is noticed within the hour.
constexpr qint64 kLongestWaitMilliseconds = qint64{60} * 60 * 1000;
// A loan book that cannot be used is looked at again after this long.
constexpr qint64 kRetryMilliseconds = kLongestWaitMilliseconds;

} // namespace

OverdueReminder::OverdueReminder(Actions actions, std::function<QDateTime()> clock)
    : actions_(std::move(actions)), clock_(std::move(clock))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, Guarded([this] { TimerFired(); }));
}

void OverdueReminder::TimerFired()
{
    if (now() >= nextCheck_)
        LookNow(Look::WhileRunning);
    else
        PlanNextLook(nextCheck_);
}

QDateTime OverdueReminder::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

void OverdueReminder::Start()
{
    LookNow(Look::AtStart);
}

void OverdueReminder::SettingsChanged()
{
    LookNow(Look::WhileRunning);
}

void OverdueReminder::LookNow(Look look)
{
    const QDateTime at = now();
    LoanBook book(LoanBookOptions{.path = kLoanBookFileName, .now = clock_, .busyTimeoutMilliseconds = 5000});
    LoanSettings settings;
    QList<LoanRow> overdue;
    if (!book.state().ok() || !book.ReadSettings(settings).ok() || !book.OverdueLoans(overdue).ok()) {
        PlanNextLook(at.addMSecs(kRetryMilliseconds));
        return;
    }
    // What this run showed counts too, when the loan book could not note it.
    if (shownThisRun_.isValid() &&
        (!settings.lastReminderShown.isValid() || settings.lastReminderShown < shownThisRun_))
        settings.lastReminderShown = shownThisRun_;
    const ReminderCheck check = look == Look::AtStart ? ReminderCheck::AtStart : ReminderCheck::WhileRunning;
    if (ShouldRemind(settings, at, check, overdue.size())) {
        const ReminderNotice notice = OverdueNotice(overdue);
        if (!actions_.notifyAtTray || !actions_.notifyAtTray(notice.title, notice.body))
            actions_.showBox(notice.title + QStringLiteral("\n\n") + notice.body);
        shownThisRun_ = at.date();
        book.NoteReminderShown(at.date());
        settings.lastReminderShown = at.date();
    }
    PlanNextLook(NextReminderCheck(settings, at));
}

void OverdueReminder::PlanNextLook(const QDateTime& at)
{
    nextCheck_ = at;
    const qint64 wait = std::clamp<qint64>(now().msecsTo(at), 0, kLongestWaitMilliseconds);
    timer_.start(static_cast<int>(wait));
}

} // namespace kodrel
