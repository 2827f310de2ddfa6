#include "platform/x11/x11_keyboard.h"

#include "platform/null/null_keyboard.h"

#include <QGuiApplication>
#include <QString>
#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

// The X11 headers come last: their macros (None, Bool, Status, ...) would
// clash with Qt's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kodrel {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace {

constexpr KeySym kKeySyms[] = {XK_Num_Lock, XK_Caps_Lock, XK_Scroll_Lock};
constexpr const char* kIndicatorNames[] = {"Num Lock", "Caps Lock", "Scroll Lock"};

// Swallows the X errors of the keyboards' display connections, so that a
// failed request leaves the program running (Xlib's default handler exits);
// errors of other connections go on to the handler that was there before.
// Installed once, with the first keyboard: the keyboard never waits for the
// server to learn of an error, so the handler stays in place.
class ErrorsSwallowed {
public:
    static void Add(Display* display)
    {
        if (!installed_) {
            installed_ = true;
            previous_ = XSetErrorHandler(&Record);
        }
        displays_.push_back(display);
    }
    static void Remove(Display* display) { std::erase(displays_, display); }

private:
    static int Record(Display* display, XErrorEvent* event)
    {
        if (std::find(displays_.begin(), displays_.end(), display) == displays_.end() && previous_ != nullptr)
            return previous_(display, event);
        return 0;
    }

    static inline bool installed_ = false;
    static inline XErrorHandler previous_ = nullptr;
    static inline std::vector<Display*> displays_;
};

// The real modifiers (as a mask) the key is bound to in the core modifier map.
unsigned ModifiersOfKey(const XModifierKeymap& map, KeyCode code)
{
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int slot = 0; slot < map.max_keypermod; ++slot) {
            if (map.modifiermap[modifier * map.max_keypermod + slot] == code)
                mask |= 1u << modifier;
        }
    }
    return mask;
}

// The serial of the last request sent on the connection.
unsigned long LastRequest(Display* display)
{
    return NextRequest(display) - 1;
}

} // namespace

// Num Lock and Caps Lock are lock modifiers: a press and release of the key
// locks or unlocks the modifier it is bound to, and the toggle is that
// modifier's lock state. Scroll Lock is usually bound to no modifier (the
// stock XKB keymaps and Xvfb leave it out of the modifier map), so the server
// changes nothing when it is pressed; there the toggle is the "Scroll Lock"
// indicator, and a press of the key switches the indicator itself (when
// nothing in the keyboard state drives it). When a keymap does bind Scroll
// Lock to a modifier it is handled like the others.
//
// A step of the light show asks the server nothing: the connection reads the
// lock state and the indicators at its first use, then follows them from the XKB events
// the server sends at every change, whoever made it, and reads the modifier
// map and the indicators' maps again only after the server said they changed.
// The events are read without waiting, when a toggle is asked for. A change
// the keyboard makes itself is taken at once as what it will be; until the
// server's answer to it arrives (an event generated after the server handled
// the request), older events change only the other toggles.
struct X11Keyboard::Connection {
    struct Key {
        KeyCode code = 0;
        Atom indicatorName = None;
        unsigned modifiers = 0;    // the lock modifiers it is bound to
        unsigned indicatorBit = 0; // its indicator's bit, 0 without one
        // Nothing in the keyboard state drives the indicator, and clients may set it.
        bool indicatorFree = false;
    };

    // A toggle state followed from the server's events: the bits, the bits the
    // keyboard has changed itself and the request whose answer confirms them.
    struct Followed {
        unsigned bits = 0;
        unsigned predicted = 0;
        unsigned long confirmedFrom = 0;

        void predictFlip(unsigned mask, unsigned long request)
        {
            bits ^= mask;
            predicted |= mask;
            confirmedFrom = request;
        }
        void take(unsigned reported, unsigned long serial)
        {
            if (predicted == 0 || serial >= confirmedFrom) {
                bits = reported;
                predicted = 0;
            } else {
                bits = (reported & ~predicted) | (bits & predicted);
            }
        }
    };

    Display* display = nullptr;
    int xkbEventBase = 0;
    std::array<Key, 3> keys{};
    Followed lockedModifiers;
    Followed indicators;
    bool modifierMapStale = true;
    bool indicatorMapsStale = true;
    bool following = false;   // the events asked for and the state read
    unsigned long readAt = 0; // the request that read the state

    ~Connection()
    {
        if (display != nullptr) {
            ErrorsSwallowed::Remove(display);
            XCloseDisplay(display);
        }
    }

    // Asks for the events that tell of every change of what the keyboard follows.
    void selectEvents() const
    {
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask,
                              XkbModifierLockMask);
        XkbSelectEvents(display, XkbUseCoreKbd,
                        XkbIndicatorStateNotifyMask | XkbIndicatorMapNotifyMask | XkbMapNotifyMask |
                            XkbNewKeyboardNotifyMask | XkbNamesNotifyMask,
                        XkbIndicatorStateNotifyMask | XkbIndicatorMapNotifyMask | XkbMapNotifyMask |
                            XkbNewKeyboardNotifyMask | XkbNamesNotifyMask);
    }

    // The state as the server has it now: the round trips of the start.
    void readState()
    {
        XkbStateRec state{};
        if (XkbGetState(display, XkbUseCoreKbd, &state) == Success)
            lockedModifiers = {state.locked_mods, 0, 0};
        unsigned lit = 0;
        if (XkbGetIndicatorState(display, XkbUseCoreKbd, &lit) == Success)
            indicators = {lit, 0, 0};
        // The events generated before these answers tell nothing newer.
        readAt = LastRequest(display);
    }

    void readModifierMap()
    {
        modifierMapStale = false;
        XModifierKeymap* map = XGetModifierMapping(display);
        for (Key& key : keys)
            key.modifiers = map != nullptr ? ModifiersOfKey(*map, key.code) : 0;
        if (map != nullptr)
            XFreeModifiermap(map);
    }

    void readIndicatorMaps()
    {
        indicatorMapsStale = false;
        for (Key& key : keys) {
            key.indicatorBit = 0;
            key.indicatorFree = false;
            int index = -1;
            Bool on = False;
            Bool real = False;
            XkbIndicatorMapRec map{};
            if (key.indicatorName == None ||
                !XkbGetNamedIndicator(display, key.indicatorName, &index, &on, &map, &real) || index < 0 ||
                index >= XkbNumIndicators)
                continue;
            key.indicatorBit = 1u << index;
            const bool drivenByMods = map.which_mods != 0 && map.mods.mask != 0;
            const bool drivenByGroups = map.which_groups != 0 && map.groups != 0;
            key.indicatorFree =
                !drivenByMods && !drivenByGroups && map.ctrls == 0 && (map.flags & XkbIM_NoExplicit) == 0;
        }
    }

    // Takes in the events the server has sent so far, without waiting. The
    // first use asks for the events and reads the state: a keyboard made and
    // never used (the one kept for the end) costs no round trip, and no
    // events pile up for it.
    void catchUp()
    {
        if (!following) {
            following = true;
            selectEvents();
            readModifierMap();
            readIndicatorMaps();
            readState();
            return;
        }
        XEvent event;
        while (XEventsQueued(display, QueuedAfterReading) > 0) {
            XNextEvent(display, &event);
            if (event.xany.serial < readAt)
                continue;
            if (event.type == MappingNotify) {
                modifierMapStale = true;
                continue;
            }
            if (event.type != xkbEventBase)
                continue;
            const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
            switch (xkb.any.xkb_type) {
            case XkbStateNotify:
                lockedModifiers.take(xkb.state.locked_mods, xkb.any.serial);
                break;
            case XkbIndicatorStateNotify:
                indicators.take(xkb.indicators.state, xkb.any.serial);
                break;
            case XkbMapNotify:
            case XkbNewKeyboardNotify:
                modifierMapStale = true;
                indicatorMapsStale = true;
                break;
            case XkbIndicatorMapNotify:
                indicatorMapsStale = true;
                break;
            case XkbNamesNotify:
                // Every setting of a named indicator names it again, in
                // place; a name moved to another indicator shows as one
                // more indicator named.
                if ((xkb.names.changed_indicators & ~indicatorBits()) != 0)
                    indicatorMapsStale = true;
                break;
            default:
                break;
            }
        }
        if (modifierMapStale)
            readModifierMap();
        if (indicatorMapsStale)
            readIndicatorMaps();
    }

    unsigned indicatorBits() const
    {
        unsigned bits = 0;
        for (const Key& key : keys)
            bits |= key.indicatorBit;
        return bits;
    }

    bool isToggled(const Key& key)
    {
        catchUp();
        if (key.modifiers != 0)
            return (lockedModifiers.bits & key.modifiers) != 0;
        return (indicators.bits & key.indicatorBit) != 0;
    }

    void press(const Key& key, bool down)
    {
        catchUp();
        XTestFakeKeyEvent(display, key.code, down ? True : False, CurrentTime);
        if (down) {
            if (key.modifiers != 0) {
                // The press and release of a lock key flip its lock.
                lockedModifiers.predictFlip(key.modifiers, LastRequest(display));
            } else if (key.indicatorFree) {
                const bool on = (indicators.bits & key.indicatorBit) != 0;
                XkbSetNamedIndicator(display, key.indicatorName, True, on ? False : True, False, nullptr);
                indicators.predictFlip(key.indicatorBit, LastRequest(display));
            }
        }
        XFlush(display);
    }
};

X11Keyboard::X11Keyboard(const char* displayName)
{
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) {
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->display = display; // closed by the connection from here on
    ErrorsSwallowed::Add(display);

    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        return;
    }
    int opcode = 0;
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
        return;
    }
    connection->xkbEventBase = event;
    for (std::size_t i = 0; i < connection->keys.size(); ++i) {
        connection->keys[i].code = XKeysymToKeycode(display, kKeySyms[i]);
        connection->keys[i].indicatorName = XInternAtom(display, kIndicatorNames[i], True);
    }
    connection_ = std::move(connection);
}

#pragma GCC diagnostic pop

bool X11Keyboard::isToggled(LockKey key)
{
    if (!connection_) {
        return false;
    }
    const Connection::Key& entry = connection_->keys[LockKeyIndex(key)];
    return entry.code != 0 && connection_->isToggled(entry);
}

void X11Keyboard::keyDown(LockKey key)
{
    if (!connection_) {
        return;
    }
    const Connection::Key& entry = connection_->keys[LockKeyIndex(key)];
    if (entry.code != 0) {
        connection_->press(entry, true);
    }
}

void X11Keyboard::keyUp(LockKey key)
{
    if (!connection_) {
        return;
    }
    const Connection::Key& entry = connection_->keys[LockKeyIndex(key)];
    if (entry.code != 0) {
        connection_->press(entry, false);
    }
}

X11Keyboard::~X11Keyboard() = default;

bool X11Keyboard::available() const
{
    return connection_ != nullptr;
}

std::unique_ptr<IKeyboard> MakeDesktopKeyboard()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto keyboard = std::make_unique<X11Keyboard>();
        if (keyboard->available()) {
            return keyboard;
        }
    }
    return std::make_unique<NullKeyboard>();
}

} // namespace kodrel
