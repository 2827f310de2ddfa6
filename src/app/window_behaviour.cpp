// The drag distance and the position filter of the borderless windows.
#include "app/window_behaviour.h"

namespace kodrel {

std::optional<QPoint> DragDistance(QPoint& grabPoint, Qt::MouseButtons buttons,
                                   Qt::KeyboardModifiers modifiers, QPoint position)
{
    const bool leftAlone = buttons == Qt::LeftButton &&
                           (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
    if (leftAlone)
        return position - grabPoint;
    grabPoint = position;
    return std::nullopt;
}

QPoint FilterPosition(const QRect& proposed, const QRect& workArea)
{
    // Edges as the system gives them: right and bottom lie just outside the area.
    const int left = workArea.x();
    const int top = workArea.y();
    const int right = workArea.x() + workArea.width();
    const int bottom = workArea.y() + workArea.height();
    int x = proposed.x();
    int y = proposed.y();
    if (x <= left + kSnapDistance)
        x = left;
    if (x + proposed.width() >= right - kSnapDistance)
        x = right - proposed.width();
    if (y <= top + kSnapDistance)
        y = top;
    if (y + proposed.height() >= bottom - kSnapDistance)
        y = bottom - proposed.height();
    return {x, y};
}

} // namespace kodrel
