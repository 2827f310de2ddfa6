// The toggle is the low bit of GetKeyState; the key events go through
// keybd_event with the key's virtual key and scan code 69 as an extended key.
#include "platform/win/win_keyboard.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kodrel {

namespace {
constexpr BYTE kVirtualKeys[] = {144 /* VK_NUMLOCK */, 20 /* VK_CAPITAL */, 145 /* VK_SCROLL */};
constexpr BYTE kScanCode = 69;
} // namespace

bool WindowsKeyboard::isToggled(LockKey key)
{
    return (GetKeyState(kVirtualKeys[LockKeyIndex(key)]) & 1) != 0;
}

void WindowsKeyboard::keyDown(LockKey key)
{
    keybd_event(kVirtualKeys[LockKeyIndex(key)], kScanCode, KEYEVENTF_EXTENDEDKEY, 0);
}

void WindowsKeyboard::keyUp(LockKey key)
{
    keybd_event(kVirtualKeys[LockKeyIndex(key)], kScanCode, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

std::unique_ptr<IKeyboard> MakeDesktopKeyboard()
{
    return std::make_unique<WindowsKeyboard>();
}

} // namespace kodrel
