// The rules the borderless windows move by: how far a drag moves a window from
// the one grab point, and the position filter that keeps a window on the work area.
#pragma once

#include <QPoint>
#include <QRect>
#include <optional>

namespace kodrel {

// The drag step's rule (Borderless::DragStep moves the window by it), at a
// mouse move over a control that drags its window; the position is in that
// control's coordinates. With the left button alone down
// (no other button, no Shift, Ctrl or Alt) the result is how far the window
// moves: the mouse's distance from the grab point, which stays. Otherwise the
// position becomes the new grab point and the window stays.
std::optional<QPoint> DragDistance(QPoint& grabPoint, Qt::MouseButtons buttons,
                                   Qt::KeyboardModifiers modifiers, QPoint position);

// How close to an edge of the work area a window snaps onto it, inclusive.
inline constexpr int kSnapDistance = 20;

// The position filter: the top-left corner for a window proposed at
// `proposed`. Within 20 pixels of an edge, or beyond it, the window is put on
// that edge; the right edge wins over the left and the bottom over the top,
// so a window larger than the work area reaches out beyond its left or top.
QPoint FilterPosition(const QRect& proposed, const QRect& workArea);

} // namespace kodrel
