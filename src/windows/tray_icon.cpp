// The icon in the notification area and its pop-up menu.
#include "windows/tray_icon.h"

#include "build_settings.h"
#include "platform/errors.h"
#include "windows/controls.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>

namespace kodrel {

namespace {

const QString kTrayTip = QStringLiteral("Kodrel " KODREL_VERSION "...");

// A menu item with its hint; the shortcut text is only shown, no key is bound to it.
QAction* MenuItem(QMenu* menu, const QString& caption, const QString& hint, const QString& shortcutText)
{
    QAction* item = menu->addAction(shortcutText.isEmpty() ? caption : caption + u'\t' + shortcutText);
    item->setStatusTip(hint);
    return item;
}

} // namespace

TrayIcon::TrayIcon(IScreen& screen, Actions actions) : screen_(screen), actions_(std::move(actions))
{
    popupMenu_ = std::make_unique<QMenu>();
    PopupMenu1 = popupMenu_.get();
    N1 = MenuItem(PopupMenu1, QStringLiteral("Показать"), QStringLiteral("Показать окно"),
                  QStringLiteral("Ctrl+S"));
    N2 = MenuItem(PopupMenu1, QStringLiteral("Спрятать"), QStringLiteral("Убрать окно"),
                  QStringLiteral("Ctrl+H"));
    N5 = MenuItem(PopupMenu1, QStringLiteral("Журнал выдачи…"),
                  QStringLiteral("Открыть журнал выдачи дисков"), QStringLiteral("Ctrl+J"));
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
    connect(N1, &QAction::triggered, this, [this] { RunGuarded(actions_.showWindow); });
    connect(N2, &QAction::triggered, this, [this] { RunGuarded(actions_.hideWindow); });
    connect(N5, &QAction::triggered, this, [this] { RunGuarded(actions_.openLoanBook); });
    PopupMenu1->installEventFilter(this);
    connect(N4, &QAction::triggered, this, [this] { RunGuarded(actions_.exit); });
}

TrayIcon::~TrayIcon() = default;

// Ctrl+J, shown beside «Журнал выдачи…», chooses it while the menu is open, as
// it opens the loan book from the main window.
bool TrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PopupMenu1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_J)) {
            PopupMenu1->hide();
            N5->trigger();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TrayIcon::Create()
{
    icon_ = std::make_unique<QSystemTrayIcon>(ApplicationIcon());
    icon_->setToolTip(kTrayTip);
    // No context menu of Qt's own: the right button's press opens PopupMenu1
    // here, on either protocol of the notification area.
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { RunGuarded([&] { Message(reason); }); });
    connect(icon_.get(), &QSystemTrayIcon::messageClicked, this, [this] {
        if (actions_.noticeClicked)
            RunGuarded(actions_.noticeClicked);
    });
}

// Where nobody can see it (a switch run without a display), the icon is not
// registered: there is no notification area to hold it.
void TrayIcon::Register()
{
    if (screen_.canBeSeen())
        icon_->show();
}

void TrayIcon::Remove()
{
    if (!icon_)
        return;
    icon_->hide();
    icon_.reset();
}

void TrayIcon::Message(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        actions_.doubleClick();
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

bool TrayIcon::ShowNotice(const QString& title, const QString& body)
{
    if (!icon_ || !icon_->isVisible() || !screen_.hasNotificationArea())
        return false;
    constexpr int kShownMilliseconds = 20000;
    icon_->showMessage(title, body, QSystemTrayIcon::Warning, kShownMilliseconds);
    return true;
}

bool TrayIcon::CanBringBackAHiddenWindow() const
{
    return screen_.hasNotificationArea();
}

} // namespace kodrel
