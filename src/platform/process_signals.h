// Termination requests from the system (the session ends, kill).
// unix/ implements it with the termination signals; null/ for platforms
// without them does nothing.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>

namespace kodrel {

// From now on a termination request runs `end` from the owner's event loop,
// as a window message would; `end` ends the process. A program busy in a
// command that handles no messages cannot answer there: when the process
// still runs after `grace`, `lastResort` runs on a thread of its own and the
// process then ends with exit code 0.
void EndOnTerminationSignals(QObject* owner, std::function<void()> end, std::function<void()> lastResort,
                             std::chrono::milliseconds grace);

} // namespace kodrel
