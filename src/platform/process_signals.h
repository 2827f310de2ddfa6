// Termination requests from the system. unix/ implements them with the
// termination signals; null/, for platforms without them, catches nothing.
#pragma once

#include <QObject>
#include <functional>

namespace kodrel {

// From now on a termination request (the session ends, kill) runs `end`
// from the owner's event loop, as a window message would.
void EndOnTerminationSignals(QObject* owner, std::function<void()> end);

} // namespace kodrel
