/*
 * Sends a key-down only when the toggle, read at that moment, differs, since each press would flip
 * it.
 */
#include "app/indicators.h"

namespace kodrel {

void SetLockKey(IKeyboard& keyboard, LockKey key, bool on)
{
    if (keyboard.isToggled(key) != on)
        keyboard.keyDown(key);
    keyboard.keyUp(key);
}

void RestoreIndicators(IKeyboard& keyboard)
{
    SetNumLock(keyboard, true);
    SetScrollLock(keyboard, false);
    SetCapsLock(keyboard, false);
}

} // namespace kodrel
