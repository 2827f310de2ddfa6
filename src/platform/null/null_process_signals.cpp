// A platform without termination signals or a file-size signal: nothing to catch.
#include "platform/process_signals.h"

namespace kodrel {

void EndOnTerminationSignals(QObject*, std::function<void()>) {}

void KeepRunningPastFileSizeLimit() {}

} // namespace kodrel
