// config.cfg: eight lines, one value each, read once at start-up.
//   1 reserved number (0..99)       5 refresh interval in ms (5000..1000000)
//   2 deletion allowed (yes/no)     6 event log on (yes/no)
//   3 deletion lock (enabled/disabled) 7 translucent windows (yes/no)
//   4 auto-refresh (yes/no)         8 opacity (0..255)
#pragma once

#include "app/program.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace kodrel {

inline const QString kSettingsFileName = QStringLiteral("config.cfg");

// The eight lines of a fresh file.
QStringList DefaultSettingsLines();

// What the settings act on besides the program state: the windows and the
// main window's refresh timer.
struct SettingsTargets {
    std::function<void(int opacity)> setMainOpacity;
    std::function<void(int opacity)> setAboutOpacity;
    std::function<void(int opacity)> setSettingsOpacity;
    std::function<void(const QString& line)> addMemoLine;
    std::function<void(bool enabled)> setRefreshEnabled;
    std::function<void(int milliseconds)> setRefreshInterval;
};

// Reads, checks and applies config.cfg. A bad line is reported and the
// defaults rewritten, and the load goes on with the lines it read. A number
// that does not convert ends the load with the conversion error, keeping what
// was applied before and leaving the file as it is.
void LoadSettings(Program& program, const SettingsTargets& targets);

// Overwrites config.cfg with the defaults, announces it when asked, pauses a
// second, and ends the program (lock keys restored) when the file still does
// not exist. A failed write raises the I/O error and nothing else happens.
void WriteDefaultSettings(Program& program, bool announce);

// Reads the file into the ten-line load buffer; lines the file does not have
// stay empty. A file that cannot be read gives empty lines; a file too large
// to be a settings file raises "File too large".
QStringList ReadSettingsBuffer();

} // namespace kodrel
