#include "windows/borderless.h"

#include "app/window_behaviour.h"
#include "platform/errors.h"
#include "platform/window_position.h"

#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QWidget>
#include <QWindow>

namespace kodrel {

Borderless::Borderless(QWidget* window, QPoint& grabPoint, IScreen& screen)
    : QObject(window), window_(window), grabPoint_(grabPoint), screen_(screen)
{
    window_->installEventFilter(this);
}

void Borderless::DragStep(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint position)
{
    const std::optional<QPoint> distance = DragDistance(grabPoint_, buttons, modifiers, position);
    if (!distance)
        return;
    MoveTo({window_->x() + distance->x(), window_->y()});
    MoveTo({window_->x(), window_->y() + distance->y()});
}

void Borderless::BindDrag(std::initializer_list<QWidget*> controls)
{
    for (QWidget* control : controls) {
        control->setMouseTracking(true);
        if (control == window_) { // its own events reach the filter already
            boundWindow_ = true;
            continue;
        }
        control->installEventFilter(this);
        // A move over the control is the control's alone: passed on to the
        // window, it would take the same move a second time.
        control->setAttribute(Qt::WA_NoMousePropagation);
    }
}

void Borderless::MoveTo(QPoint topLeft)
{
    const QRect proposed(topLeft, window_->frameGeometry().size());
    correctedFrom_.reset();
    Place(FilterPosition(proposed, screen_.workArea()));
}

void Borderless::Place(QPoint topLeft)
{
    const QScopedValueRollback<bool> own(placing_, true);
    window_->move(topLeft);
}

void Borderless::Refilter()
{
    if (placing_)
        return;
    const QRect now = window_->frameGeometry();
    const QPoint filtered = FilterPosition(now, screen_.workArea());
    if (filtered == now.topLeft()) {
        correctedFrom_.reset();
        return;
    }
    if (correctedFrom_ == now.topLeft())
        return;
    Place(filtered);
    correctedFrom_ = now.topLeft();
}

// Qt may have read the position of a window shown again while the window
// manager was still placing it, and then keeps a stale one: every drag would
// start from there, and the window would come back there at its next showing.
// Once the window is on the screen, the display server's position stands.
void Borderless::TakePlacedPosition()
{
    const std::optional<QPoint> placed = PlacedPosition(window_->windowHandle());
    if (!placed || *placed == window_->geometry().topLeft())
        return;
    Place(*placed - (window_->geometry().topLeft() - window_->frameGeometry().topLeft()));
    Refilter();
}

bool Borderless::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Show && window_->windowHandle() != nullptr) {
        // The window exists on the display now; its first exposure tells it is placed.
        window_->windowHandle()->installEventFilter(this);
        placementUnchecked_ = true;
    }
    if (watched == window_->windowHandle()) { // its other events reach the window as well
        if (event->type() == QEvent::Expose && placementUnchecked_ && window_->windowHandle()->isExposed()) {
            placementUnchecked_ = false;
            RunGuarded([this] { TakePlacedPosition(); });
        }
        return QObject::eventFilter(watched, event);
    }
    if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Show))
        RunGuarded([this] { Refilter(); });
    if (event->type() == QEvent::MouseMove && (watched != window_ || boundWindow_)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        RunGuarded([&] { DragStep(mouse->buttons(), mouse->modifiers(), mouse->position().toPoint()); });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kodrel
