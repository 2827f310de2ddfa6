// A platform without termination signals: nothing to catch.
#include "platform/process_signals.h"

namespace kodrel {

void EndOnTerminationSignals(QObject*, std::function<void()>) {}

} // namespace kodrel
