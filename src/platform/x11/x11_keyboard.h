// The real keyboard lock keys: Num Lock, Caps Lock and Scroll Lock, switched
// for the whole desktop with synthetic key events.
//
// On X11 the key events go through the XTest extension and the toggles are
// read through XKB, over a display connection of the keyboard's own. Where
// there is no X server, or it lacks XTest or XKB, or a key has no keycode,
// the keyboard does nothing and every toggle reads as off.
#pragma once

#include "platform/keyboard.h"

#include <memory>

namespace kodrel {

class X11Keyboard final : public IKeyboard {
public:
    // displayName as for XOpenDisplay; nullptr takes $DISPLAY.
    explicit X11Keyboard(const char* displayName = nullptr);
    ~X11Keyboard() override;
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    // True when the display opened and has both XTest and XKB.
    bool available() const;

    bool isToggled(LockKey key) override;
    void keyDown(LockKey key) override;
    void keyUp(LockKey key) override;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

// MakeDesktopKeyboard of an X11 build: on the X11 platform of Qt an
// X11Keyboard on the default display when it opens; otherwise (Wayland,
// offscreen, also before a QGuiApplication exists) a NullKeyboard.

} // namespace kodrel
