// The program's place in the notification area: the icon with its tip, its
// pop-up menu, the mouse messages of the icon, and what the program does where
// the desktop has no notification area. The menu's items and the icon's
// double click act on the main window through the actions it is given; a new
// item of the menu, or a message shown at the icon, belongs here.
#pragma once

#include "platform/services.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

namespace kodrel {

class TrayIcon final : public QObject {
public:
    // What the menu's items and the icon's double click do.
    struct Actions {
        std::function<void()> showWindow;    // N1, «Показать»
        std::function<void()> hideWindow;    // N2, «Спрятать»
        std::function<void()> exit;          // N4, «Выход»
        std::function<void()> doubleClick;   // the icon's double click
        std::function<void()> openLoanBook;  // N5, «Журнал выдачи…»
        std::function<void()> noticeClicked; // a click on a notice shown at the icon
    };

    // Makes the menu; the icon itself is made and registered by the start-up.
    TrayIcon(IScreen& screen, Actions actions);
    ~TrayIcon() override;

    // The pop-up menu, attached to no window.
    QMenu* PopupMenu1;
    QAction* N1; // "Показать"
    QAction* N2; // "Спрятать"
    QAction* N5; // "Журнал выдачи…", the loan book's window
    QAction* N3; // a disabled row of hyphens
    QAction* N4; // "Выход", the default item

    // Start-up: the icon made ready, then shown in the notification area.
    void Create();
    void Register();
    // The icon leaves the notification area for good.
    void Remove();
    // The icon in the notification area, from start-up until it is removed.
    QSystemTrayIcon* Icon() const { return icon_.get(); }

    // A mouse message from the icon: a double click runs its action, the right
    // button's press opens the menu; the rest are ignored.
    void Message(QSystemTrayIcon::ActivationReason reason);

    // Shows a notice at the icon for a while; false where there is no
    // notification area, or no icon in it, to show it.
    bool ShowNotice(const QString& title, const QString& body);

    // Whether a hidden window can be brought back from the icon. Where the
    // desktop has no notification area it cannot, and the main window is
    // minimised to its task-bar entry instead of hidden.
    bool CanBringBackAHiddenWindow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IScreen& screen_;
    Actions actions_;
    std::unique_ptr<QMenu> popupMenu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace kodrel
