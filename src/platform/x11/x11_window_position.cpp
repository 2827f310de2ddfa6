// A window's position on X11: its client area's corner translated to the root
// window by the server, through whatever frame the window manager put around it.
#include "platform/window_position.h"
#include "platform/x11/qt_display.h"

#include <QWindow>
#include <X11/Xlib.h>

namespace kodrel {

std::optional<QPoint> PlacedPosition(QWindow* window)
{
    Display* display = QtDisplay();
    if (display == nullptr || window == nullptr)
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, static_cast<Window>(window->winId()), DefaultRootWindow(display), 0,
                               0, &x, &y, &child))
        return std::nullopt;
    // Qt places windows in its own pixels, the server counts device pixels.
    return (QPointF(x, y) / window->devicePixelRatio()).toPoint();
}

} // namespace kodrel
