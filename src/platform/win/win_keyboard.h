// The keyboard lock keys on Windows. No build here compiles the win/ folder:
// it is where a Windows port starts (see docs/architecture.md).
#pragma once

#include "platform/keyboard.h"

namespace kodrel {

// GetKeyState for the toggle, keybd_event for the key events.
class WindowsKeyboard final : public IKeyboard {
public:
    bool isToggled(LockKey key) override;
    void keyDown(LockKey key) override;
    void keyUp(LockKey key) override;
};

} // namespace kodrel
