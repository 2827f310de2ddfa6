// The keyboard lock keys of the desktop the program runs on. Each platform
// folder (x11/, win/, null/) implements MakeDesktopKeyboard; CMake builds
// the one of the platform it builds for.
#pragma once

#include "platform/services.h"

#include <cstddef>
#include <memory>

namespace kodrel {

// A lock key's place in tables of the three: Num Lock, Caps Lock, Scroll Lock.
constexpr std::size_t LockKeyIndex(LockKey key)
{
    switch (key) {
    case LockKey::NumLock:
        return 0;
    case LockKey::CapsLock:
        return 1;
    case LockKey::ScrollLock:
        return 2;
    }
    return 0;
}

// The keyboard of the desktop the application runs on; a NullKeyboard where
// the lock keys cannot be reached.
std::unique_ptr<IKeyboard> MakeDesktopKeyboard();

} // namespace kodrel
