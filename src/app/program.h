// The process-wide state of the running program and the services it uses.
// One Program exists per run; main wires the real services, tests wire doubles.
#pragma once

#include "catalogue/catalogue.h"
#include "log/eventlog.h"
#include "platform/services.h"

#include <QPoint>
#include <cstdint>
#include <functional>

namespace kodrel {

struct ProgramState {
    // Settings state, set once at start-up by the settings load.
    std::int32_t ReservedNumber = 0;
    bool DeleteEnabled = false;
    bool DeleteLock = false;

    CatalogueTable CatalogueLines; // with LineCount
    int marqueePosition = 1;       // 1 to 44
    QPoint grabPoint;              // the one grab point of every window drag
};

class Program {
public:
    explicit Program(Services& desktop) : services(desktop), log(desktop.clock) {}

    Services& services;
    ProgramState state;
    EventLog log; // with the shared stamp and LogEnabled

    // Ends the process with the exit code. The real one destroys the windows
    // (the main window writes its closing entry) and never returns; a test's
    // records the call and returns, and the caller then stops at once.
    std::function<void(int exitCode)> endProcess;
    bool ended = false;

    // Set by the main window while it exists: its destruction, which runs
    // once however the process ends.
    std::function<void()> destroyMainWindow;
};

} // namespace kodrel
