// The keyboard of a desktop whose lock keys cannot be reached.
#pragma once

#include "platform/services.h"

namespace kodrel {

// Does nothing; every toggle reads as off.
class NullKeyboard final : public IKeyboard {
public:
    bool isToggled(LockKey) override { return false; }
    void keyDown(LockKey) override {}
    void keyUp(LockKey) override {}
};

} // namespace kodrel
