// The desktop keyboard of a build for a platform without lock-key access.
#include "platform/keyboard.h"
#include "platform/null/null_keyboard.h"

namespace kodrel {

std::unique_ptr<IKeyboard> MakeDesktopKeyboard()
{
    return std::make_unique<NullKeyboard>();
}

} // namespace kodrel
