// Showing and hiding the main window with their log entries, hiding where the
// tray icon cannot bring the window back, and staying on top.
#include "log/eventlog.h"
#include "platform/errors.h"
#include "platform/stay_on_top.h"
#include "windows/TForm1.h"

#include <QHideEvent>
#include <QPaintEvent>
#include <QShowEvent>

namespace kodrel {

void TForm1::N1Click()
{
    ShowMainWindow(false);
}

void TForm1::N2Click()
{
    hide();
}

void TForm1::Label22Click()
{
    hide();
}

void TForm1::ShowMainWindow(bool bringToFront)
{
    show();
    // A window minimised to its task-bar button comes back as well.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (bringToFront) {
        raise();
        activateWindow();
    }
}

void TForm1::setVisible(bool visible)
{
    if (!visible && isVisible() && !tray_->CanBringBackAHiddenWindow()) {
        // No icon to bring the window back from: it goes to its task-bar button.
        if (!hiddenAsMinimised_) {
            hiddenAsMinimised_ = true;
            setWindowState(windowState() | Qt::WindowMinimized);
            RunGuarded([this] { FormHide(); });
        }
        return;
    }
    if (visible && hiddenAsMinimised_) {
        hiddenAsMinimised_ = false;
        setWindowState(windowState() & ~Qt::WindowMinimized);
        RunGuarded([this] { FormShow(); });
        return;
    }
    QWidget::setVisible(visible);
}

// Only the program's own showing and hiding count for the log: minimising and
// restoring through the window manager bring spontaneous events, which are
// passed over. Both stop and bring back the ambient effects.
void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    CatchUpWhenSeen();
    if (!event->spontaneous())
        RunGuarded([this] { FormShow(); });
}

void TForm1::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    PauseWhileUnseen();
    if (!event->spontaneous())
        RunGuarded([this] { FormHide(); });
}

void TForm1::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    RunGuarded([this] { FormPaint(); });
}

void TForm1::FormPaint()
{
    if (!isVisible() || isMinimized() || windowHandle() == nullptr)
        return;
    if (IsKeptAbove(windowHandle())) {
        aboveAskedBack_ = false;
        return;
    }
    // Asked once per loss: the window manager answers in its own time, and
    // one that refuses is not asked at every repaint.
    if (aboveAskedBack_)
        return;
    aboveAskedBack_ = true;
    KeepAbove(windowHandle());
}

void TForm1::FormShow()
{
    // With the stamp of the latest command; a missing log is created.
    log_.write(LogEntry::MainWindowShown, LogMode::AppendOrCreate);
}

void TForm1::FormHide()
{
    log_.write(LogEntry::MainWindowHidden, LogMode::Append);
}

} // namespace kodrel
