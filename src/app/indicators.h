// The keyboard's lock-key toggles, switched through synthetic key events that
// reach the whole desktop.
#pragma once

#include "platform/services.h"

namespace kodrel {

// A toggle in another state than wanted gets a key-down and a key-up; one in
// the wanted state gets only the key-up, which changes nothing.
void SetLockKey(IKeyboard& keyboard, LockKey key, bool on);
inline void SetNumLock(IKeyboard& keyboard, bool on)
{
    SetLockKey(keyboard, LockKey::NumLock, on);
}
inline void SetCapsLock(IKeyboard& keyboard, bool on)
{
    SetLockKey(keyboard, LockKey::CapsLock, on);
}
inline void SetScrollLock(IKeyboard& keyboard, bool on)
{
    SetLockKey(keyboard, LockKey::ScrollLock, on);
}

// Num Lock on, then Scroll Lock off, then Caps Lock off.
void RestoreIndicators(IKeyboard& keyboard);

} // namespace kodrel
