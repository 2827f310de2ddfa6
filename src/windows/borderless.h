// What the borderless windows share: they are dragged with the mouse from the
// one process-wide grab point, and every move of theirs, made by the program
// or by the window manager, passes the position filter onto the work area.
#pragma once

#include "platform/services.h"

#include <QObject>
#include <QPoint>
#include <initializer_list>
#include <optional>

class QWidget;

namespace kodrel {

class Borderless final : public QObject {
public:
    // Watches the window's moves; the grab point is shared by every window.
    // The work area is read anew from the screen at each move.
    Borderless(QWidget* window, QPoint& grabPoint, IScreen& screen);

    // The drag step for a mouse move over one of the window's controls, at
    // a position in that control's coordinates. The move goes left first,
    // then down or up, each through the position filter.
    void DragStep(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint position);

    // Every mouse move over these controls (the window itself among them, if
    // wanted) runs the drag step.
    void BindDrag(std::initializer_list<QWidget*> controls);

    // A move the program makes, through the position filter.
    void MoveTo(QPoint topLeft);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A position that the window manager gave the window, filtered after the fact.
    void Refilter();
    // Puts the window where the program wants it; the move this causes is not refiltered.
    void Place(QPoint topLeft);
    // Takes the position the display server has for the window, when Qt's differs.
    void TakePlacedPosition();

    QWidget* window_;
    QPoint& grabPoint_;
    IScreen& screen_;
    // The unfiltered position last put right: a window manager that puts the
    // window back there is left alone rather than fought.
    std::optional<QPoint> correctedFrom_;
    bool placing_ = false;
    bool boundWindow_ = false;        // the window's background drags it too
    bool placementUnchecked_ = false; // shown, and not yet compared with the display server's position
};

} // namespace kodrel
