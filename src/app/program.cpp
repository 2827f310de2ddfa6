// The one way the program ends.
#include "app/program.h"

#include "app/indicators.h"
#include "platform/errors.h"

namespace kodrel {

void Program::end(int exitCode)
{
    if (mainWindowEnding_)
        mainWindowEnding_();
    ender_(exitCode);
    throw EAbort();
}

void Program::restoreLightsAtEnd(IKeyboard& keyboard)
{
    const std::lock_guard lock(lightsAtEnd_);
    if (lightsRestoredAtEnd_)
        return;
    // Set before the keys are touched, so a restore that ends in an exception is still not made a
    // second time by a later caller.
    lightsRestoredAtEnd_ = true;
    RestoreIndicators(keyboard);
}

} // namespace kodrel
