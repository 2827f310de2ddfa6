// What the system signals to the process. unix/ implements it with the
// termination signals and SIGXFSZ; null/, for platforms without them, does
// nothing.
#pragma once

#include <QObject>
#include <functional>

namespace kodrel {

// From now on a termination request (the session ends, kill) runs `end`
// from the owner's event loop, as a window message would.
void EndOnTerminationSignals(QObject* owner, std::function<void()> end);

// A write beyond the file-size limit fails with an error, as on a full disk,
// rather than ending the program.
void KeepRunningPastFileSizeLimit();

} // namespace kodrel
