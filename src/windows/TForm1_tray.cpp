// The main window's life in the notification area: the tray icon and its
// menu, showing and hiding the window with their log entries, hiding where the
// desktop has no notification area, and staying on top.
#include "log/eventlog.h"
#include "platform/errors.h"
#include "platform/stay_on_top.h"
#include "windows/TForm1.h"

#include <QApplication>
#include <QCursor>
#include <QHideEvent>
#include <QPaintEvent>
#include <QShowEvent>

namespace kodrel {

namespace {

const QString kTrayTip = QStringLiteral("Kodrel 2.4.2...");

// A menu item with its hint; the shortcut text is only shown, no key is bound to it.
QAction* MenuItem(QMenu* menu, const QString& caption, const QString& hint, const QString& shortcutText)
{
    QAction* item = menu->addAction(shortcutText.isEmpty() ? caption : caption + u'\t' + shortcutText);
    item->setStatusTip(hint);
    return item;
}

} // namespace

void TForm1::CreatePopupMenu()
{
    popupMenu_ = std::make_unique<QMenu>();
    PopupMenu1 = popupMenu_.get();
    N1 = MenuItem(PopupMenu1, QStringLiteral("Показать"), QStringLiteral("Показать окно"),
                  QStringLiteral("Ctrl+S"));
    N2 = MenuItem(PopupMenu1, QStringLiteral("Спрятать"), QStringLiteral("Убрать окно"),
                  QStringLiteral("Ctrl+H"));
    // An ordinary item that cannot be chosen, not a separator.
    N3 = MenuItem(PopupMenu1, QString(36, u'-'), QString(), QString());
    N3->setEnabled(false);
    N4 = MenuItem(PopupMenu1, QStringLiteral("Выход"), QStringLiteral("Выйти из программы"),
                  QStringLiteral("Ctrl+X"));
    PopupMenu1->setDefaultAction(N4); // drawn in bold
    // The menu rolls open from left to right: Qt scrolls a menu opened on its
    // own so when menus are animated and do not fade in. The effects are the
    // application's; the program has no other menu.
    QApplication::setEffectEnabled(Qt::UI_General);
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu);
    QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
    connect(N1, &QAction::triggered, this, [this] { RunGuarded([this] { N1Click(); }); });
    connect(N2, &QAction::triggered, this, [this] { RunGuarded([this] { N2Click(); }); });
    connect(N4, &QAction::triggered, this, [this] { RunGuarded([this] { N4Click(); }); });
}

void TForm1::CreateTrayIcon()
{
    trayIcon_ = std::make_unique<QSystemTrayIcon>(ApplicationIcon());
    trayIcon_->setToolTip(kTrayTip);
    // No context menu of Qt's own: the right button's press opens PopupMenu1
    // here, on either protocol of the notification area.
    connect(
        trayIcon_.get(), &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) { RunGuarded([&] { TrayIconMessage(reason); }); });
}

// Where nobody can see it (a switch run without a display), the icon is not
// registered: there is no notification area to hold it.
void TForm1::RegisterTrayIcon()
{
    if (services_.screen.canBeSeen())
        trayIcon_->show();
}

void TForm1::RemoveTrayIcon()
{
    if (!trayIcon_)
        return;
    trayIcon_->hide();
    trayIcon_.reset();
}

void TForm1::TrayIconMessage(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        ShowMainWindow(true);
        return;
    case QSystemTrayIcon::Context: {
        // At the cursor, centred on it.
        const QPoint cursor = QCursor::pos();
        PopupMenu1->popup(cursor - QPoint(PopupMenu1->sizeHint().width() / 2, 0));
        return;
    }
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        return;
    }
}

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
    if (!visible && isVisible() && !services_.screen.hasNotificationArea()) {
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

// Only the program's own showing and hiding count: minimising and restoring
// through the window manager bring spontaneous events, which are passed over.
void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        RunGuarded([this] { FormShow(); });
}

void TForm1::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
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
