// What lives as long as the run: the desktop's services, the settings state,
// the event log, the grab point the borderless windows share, and the one way
// the run ends. One Program exists per run; main wires the real services,
// tests wire doubles, and each window is given the parts it works with.
#pragma once

#include "log/eventlog.h"
#include "platform/services.h"
#include "settings/settings.h"

#include <QPoint>
#include <functional>
#include <mutex>

namespace kodrel {

// The state the windows share.
struct ProgramState {
    QPoint grabPoint; // the one grab point of every window drag
};

class Program {
public:
    // Ends the process with the exit code at once. The real one never
    // returns; a test's records the code and returns.
    using Ender = std::function<void(int exitCode)>;

    Program(Services& desktop, Ender ender) : services(desktop), log(desktop.clock), ender_(std::move(ender))
    {
    }

    Services& services;
    SettingsState settings; // set once at start-up by the settings load
    EventLog log;           // the shared stamp and LogEnabled
    ProgramState state;

    // The main window's part of every end of the process: its light show
    // stops, the lights are restored, and its destruction writes the closing
    // entry. Set by the main window while it exists.
    void setMainWindowEnding(std::function<void()> ending) { mainWindowEnding_ = std::move(ending); }

    // Runs the main window's ending, then ends the process. Never returns:
    // when the ender returns (a test's), EAbort stops every caller.
    [[noreturn]] void end(int exitCode);

    // The last restore of the lights on the way out, made once: the main
    // window's ending and the last resort of a termination request (on a
    // thread of its own, when the event loop did not answer in time) may both
    // come, and each switches what it reads, so two at once switched a light
    // back. The second waits for the first and leaves the lights alone.
    void restoreLightsAtEnd(IKeyboard& keyboard);

private:
    Ender ender_;
    std::function<void()> mainWindowEnding_;
    std::mutex lightsAtEnd_;
    bool lightsRestoredAtEnd_ = false;
};

} // namespace kodrel
