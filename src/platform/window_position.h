// Where a shown top-level window lies on the screen, as the display server has
// it now. Qt learns a window's position from the window manager's messages and
// can keep one that was out of date when it arrived: on X11 a window that is
// shown again is taken on by the window manager anew, and Qt may read its
// position while the window manager is still placing it. Each platform folder
// implements this; where the server cannot be asked, there is no answer and
// Qt's own position stands.
#pragma once

#include <QPoint>
#include <optional>

class QWindow;

namespace kodrel {

// The top-left corner of the window's client area in screen coordinates.
std::optional<QPoint> PlacedPosition(QWindow* window);

} // namespace kodrel
