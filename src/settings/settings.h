// config.cfg: eight lines, one value each, read once at start-up.
//   1 reserved number (0..99)       5 refresh interval in ms (5000..1000000)
//   2 deletion allowed (yes/no)     6 event log on (yes/no)
//   3 deletion lock (enabled/disabled) 7 translucent windows (yes/no)
//   4 auto-refresh (yes/no)         8 opacity (0..255)
#pragma once

#include "platform/services.h"
#include "platform/textfile.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace kodrel {

inline const QString kSettingsFileName = QStringLiteral("config.cfg");

// The eight lines of a fresh file.
QStringList DefaultSettingsLines();

// What the program keeps of the settings as they are: set once at start-up.
struct SettingsState {
    std::int32_t ReservedNumber = 0;
    bool DeleteEnabled = false;
    bool DeleteLock = false;
};

// What the settings act on besides their state: the windows, the main
// window's refresh timer, and the event log's switch.
struct SettingsTargets {
    std::function<void(int opacity)> setMainOpacity;
    std::function<void(int opacity)> setAboutOpacity;
    std::function<void(int opacity)> setSettingsOpacity;
    std::function<void(const QString& line)> addMemoLine;
    std::function<void(bool enabled)> setRefreshEnabled;
    std::function<void(int milliseconds)> setRefreshInterval;
    std::function<void(bool on)> setLogEnabled;
};

// Reads, checks and applies config.cfg. Each bad line is handed to badFile
// (which reports it and rewrites the defaults), and the load goes on with the
// lines it read. A number that does not convert ends the load with the
// conversion error, keeping what was applied before and leaving the file as
// it is.
void LoadSettings(SettingsState& state, const SettingsTargets& targets, const std::function<void()>& badFile);

// Overwrites config.cfg with the defaults, announces it when asked and pauses
// a second; true when the file exists afterwards. A failed write raises the
// I/O error and nothing else happens.
bool WriteDefaultSettings(IDialogs& dialogs, IClock& clock, bool announce);

// Replaces config.cfg as a whole by the lines, each ended by CR LF. A failure
// leaves the old file as it was.
IoResult WriteSettingsFile(const QStringList& lines);

// Reads the file into the ten-line load buffer; lines the file does not have
// stay empty. A file that cannot be opened gives empty lines; a file too
// large to be a settings file raises "File too large", and a pipe or a device
// in its place "File access denied".
QStringList ReadSettingsBuffer();

} // namespace kodrel
