#include "platform/x11/x11_keyboard.h"

#include "platform/null/null_keyboard.h"

#include <QGuiApplication>
#include <QString>
#include <array>
#include <cstddef>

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

// Catches the X errors of one display connection while it lives, so that a
// failed request leaves the program running (Xlib's default handler exits).
// Errors of other connections go on to the handler that was there before.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display)
    {
        XSync(display_, False);
        trapped_ = display_;
        previous_ = XSetErrorHandler(&Record);
    }
    ~ErrorTrap()
    {
        XSync(display_, False);
        XSetErrorHandler(previous_);
        trapped_ = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    static int Record(Display* display, XErrorEvent* event)
    {
        if (display != trapped_ && previous_ != nullptr) {
            return previous_(display, event);
        }
        return 0;
    }

    Display* display_;
    static inline Display* trapped_ = nullptr;
    static inline XErrorHandler previous_ = nullptr;
};

// The real modifiers (as a mask) the key is bound to in the core modifier map.
unsigned ModifiersOfKey(Display* display, KeyCode code)
{
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) {
        return 0;
    }
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int slot = 0; slot < map->max_keypermod; ++slot) {
            if (map->modifiermap[modifier * map->max_keypermod + slot] == code) {
                mask |= 1u << modifier;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

struct Indicator {
    bool found = false;
    bool on = false;
    // Nothing in the keyboard state drives the indicator, and it may be set
    // by clients.
    bool free = false;
};

Indicator ReadIndicator(Display* display, Atom name)
{
    Indicator result;
    if (name == None) {
        return result;
    }
    int index = -1;
    Bool on = False;
    Bool real = False;
    XkbIndicatorMapRec map{};
    if (!XkbGetNamedIndicator(display, name, &index, &on, &map, &real)) {
        return result;
    }
    result.found = true;
    result.on = on != False;
    const bool drivenByMods = map.which_mods != 0 && map.mods.mask != 0;
    const bool drivenByGroups = map.which_groups != 0 && map.groups != 0;
    result.free = !drivenByMods && !drivenByGroups && map.ctrls == 0 && (map.flags & XkbIM_NoExplicit) == 0;
    return result;
}

} // namespace

// Num Lock and Caps Lock are lock modifiers: a press and release of the key
// locks or unlocks the modifier it is bound to, and the toggle is that
// modifier's lock state. Scroll Lock is usually bound to no modifier (the
// stock XKB keymaps and Xvfb leave it out of the modifier map), so the server
// changes nothing when it is pressed; there the toggle is the "Scroll Lock"
// indicator, and a press of the key switches the indicator itself. When a
// keymap does bind Scroll Lock to a modifier it is handled like the others.
struct X11Keyboard::Connection {
    struct Key {
        KeyCode code = 0;
        Atom indicator = None;
    };

    Display* display = nullptr;
    std::array<Key, 3> keys{};

    ~Connection()
    {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    bool isToggled(const Key& key) const
    {
        ErrorTrap trap(display);
        const unsigned modifiers = ModifiersOfKey(display, key.code);
        if (modifiers != 0) {
            XkbStateRec state{};
            if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) {
                return false;
            }
            return (state.locked_mods & modifiers) != 0;
        }
        return ReadIndicator(display, key.indicator).on;
    }

    void press(const Key& key, bool down) const
    {
        ErrorTrap trap(display);
        XTestFakeKeyEvent(display, key.code, down ? True : False, CurrentTime);
        XSync(display, False);
        if (down && ModifiersOfKey(display, key.code) == 0) {
            const Indicator indicator = ReadIndicator(display, key.indicator);
            if (indicator.found && indicator.free) {
                XkbSetNamedIndicator(display, key.indicator, True, indicator.on ? False : True, False,
                                     nullptr);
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
    for (std::size_t i = 0; i < connection->keys.size(); ++i) {
        connection->keys[i].code = XKeysymToKeycode(display, kKeySyms[i]);
        connection->keys[i].indicator = XInternAtom(display, kIndicatorNames[i], True);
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
