// Keeping a window above the others on X11: the window manager holds the
// state in the window's _NET_WM_STATE and changes it on a client message.
#include "platform/stay_on_top.h"

#include <QGuiApplication>
#include <QWindow>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kodrel {

namespace {

Display* QtDisplay()
{
    if (QGuiApplication::platformName() != QLatin1StringView("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->display() : nullptr;
}

} // namespace

bool IsKeptAbove(QWindow* window)
{
    Display* display = QtDisplay();
    if (display == nullptr || window == nullptr)
        return true;
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, static_cast<Window>(window->winId()), state, 0, 64, False, XA_ATOM, &type,
                           &format, &count, &left, &data) != Success)
        return true;
    bool kept = false;
    if (data != nullptr && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !kept; ++i)
            kept = atoms[i] == above;
    }
    if (data != nullptr)
        XFree(data);
    return kept;
}

void KeepAbove(QWindow* window)
{
    Display* display = QtDisplay();
    if (display == nullptr || window == nullptr)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window->winId());
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
    event.xclient.data.l[3] = 1; // asked by an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
}

} // namespace kodrel
