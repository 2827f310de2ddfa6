// Qt's own connection to the X server, shared by the X11 services that ask
// the server about Qt's windows.
#pragma once

#include <QGuiApplication>

// Xlib's display, declared as Xlib does: Xlib itself comes after every Qt header.
typedef struct _XDisplay Display;

namespace kodrel {

// Qt's Xlib display on its xcb platform; none on any other platform.
inline Display* QtDisplay()
{
    if (QGuiApplication::platformName() != QLatin1StringView("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->display() : nullptr;
}

} // namespace kodrel
