// Ending the program when the system asks it to (the session ends, kill).
// unix/ implements it with the termination signals; null/ for platforms
// without them does nothing.
#pragma once

#include <QObject>
#include <functional>

namespace kodrel {

// From now on a termination request runs `end` from the owner's event loop,
// as a window message would.
void EndOnTerminationSignals(QObject* owner, std::function<void()> end);

} // namespace kodrel
