// Keeping a window above the others on X11: the window manager holds the
// state in the window's _NET_WM_STATE and changes it on a client message.
#include "platform/stay_on_top.h"
#include "platform/x11/qt_display.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unordered_map>
#include <xcb/xcb.h>

namespace kodrel {

namespace {

// The state read last from each window, kept until the window's
// _NET_WM_STATE changes. The X server tells the window's owner of every
// change of its properties (Qt asks for that on all its windows), so the
// state is read again only after it changed, and the many repaints a second
// of a window at rest cost no round trip to the server. One lives with each
// application object on X.
class KeptAboveAnswers final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit KeptAboveAnswers(Display* display)
        : QObject(QCoreApplication::instance()), display_(display),
          state_(XInternAtom(display, "_NET_WM_STATE", False))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    Display* XDisplay() const { return display_; }
    Atom StateAtom() const { return state_; }

    const bool* Find(Window window) const
    {
        const auto known = answers_.find(window);
        return known != answers_.end() ? &known->second : nullptr;
    }
    void Remember(Window window, bool kept) { answers_[window] = kept; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
            if (notify->atom == state_)
                answers_.erase(notify->window);
            break;
        }
        case XCB_DESTROY_NOTIFY:
            answers_.erase(static_cast<const xcb_destroy_notify_event_t*>(message)->window);
            break;
        default:
            break;
        }
        return false; // Qt handles every event as before
    }

private:
    Display* display_;
    Atom state_;
    std::unordered_map<Window, bool> answers_;
};

// Those of the application object now; none without an X display.
KeptAboveAnswers* Answers()
{
    static QPointer<KeptAboveAnswers> answers;
    if (answers == nullptr) {
        if (Display* display = QtDisplay())
            answers = new KeptAboveAnswers(display);
    }
    return answers;
}

// Asks the server: one round trip.
bool ReadKeptAbove(Display* display, Window window, Atom state)
{
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &left,
                           &data) != Success)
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

} // namespace

bool IsKeptAbove(QWindow* window)
{
    KeptAboveAnswers* answers = Answers();
    if (answers == nullptr || window == nullptr)
        return true;
    const auto id = static_cast<Window>(window->winId());
    if (const bool* known = answers->Find(id))
        return *known;
    const bool kept = ReadKeptAbove(answers->XDisplay(), id, answers->StateAtom());
    answers->Remember(id, kept);
    return kept;
}

void KeepAbove(QWindow* window, bool above)
{
    Display* display = QtDisplay();
    if (display == nullptr || window == nullptr)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window->winId());
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = above ? 1 : 0; // add or remove
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
    event.xclient.data.l[3] = 1; // asked by an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
}

} // namespace kodrel
