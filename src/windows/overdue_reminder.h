// The reminder of overdue discs while the program runs: a look at the loan
// book at start and then at the times the reminder schedule gives (the
// reminder hour, at most once a day); when loans are overdue and a reminder
// is due, a notice «Просрочено: N дисков» with the first titles and who has
// them. Where the desktop has a notification area the notice is a message at
// the tray icon, and a click on it opens the loan book on the overdue loans;
// elsewhere it is a box, once a day too.
//
// A loan book that cannot be used reminds of nothing and is looked at again
// an hour later; one that cannot note the day (read-only) still reminds only
// once a day while the program runs.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace kodrel {

class OverdueReminder final : public QObject {
public:
    struct Actions {
        // Shows the notice at the tray icon; false where there is no
        // notification area to show it in.
        std::function<bool(const QString& title, const QString& body)> notifyAtTray;
        // Shows the notice in a box.
        std::function<void(const QString& text)> showBox;
    };

    // `clock`: the current time; the system's when empty.
    explicit OverdueReminder(Actions actions, std::function<QDateTime()> clock = {});

    // The look at start; then the reminder keeps its own schedule.
    void Start();
    // The loan book's settings changed: looks again and plans anew.
    void SettingsChanged();
    // What the timer runs: a look when the planned time has come, else the
    // timer set again (it waits at most an hour at a time).
    void TimerFired();
    // When the next look is planned; invalid before Start.
    QDateTime NextCheck() const { return nextCheck_; }

private:
    enum class Look { AtStart, WhileRunning };
    void LookNow(Look look);
    void PlanNextLook(const QDateTime& at);
    QDateTime now() const;

    Actions actions_;
    std::function<QDateTime()> clock_;
    QTimer timer_;
    QDateTime nextCheck_;
    QDate shownThisRun_; // the day a reminder was shown by this run
};

} // namespace kodrel
