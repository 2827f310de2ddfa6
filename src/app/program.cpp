// The one way the program ends.
#include "app/program.h"

#include "platform/errors.h"

namespace kodrel {

void Program::end(int exitCode)
{
    if (mainWindowEnding_)
        mainWindowEnding_();
    ender_(exitCode);
    throw EAbort();
}

} // namespace kodrel
