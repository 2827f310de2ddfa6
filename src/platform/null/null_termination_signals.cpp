// Termination requests on a platform without termination signals: none are caught.
#include "platform/termination_signals.h"

namespace kodrel {

void EndOnTerminationSignals(QObject*, std::function<void()>) {}

} // namespace kodrel
