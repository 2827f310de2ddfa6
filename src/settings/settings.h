// config.cfg: eight lines, one setting each, read once at start-up. The table
// of its lines (kSettingLines) is the one place that says what each line
// holds by default and what the load accepts there.
#pragma once

#include "platform/services.h"
#include "platform/textfile.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace kodrel {

inline const QString kSettingsFileName = QStringLiteral("config.cfg");

// The settings, in the order of their lines in config.cfg.
enum class Setting {
    ReservedNumber,  // kept in memory; nothing else uses it
    DeleteEnabled,   // the delete command may remove a record
    DeleteLock,      // the delete command removes nothing
    AutoRefresh,     // the main window's refresh timer runs
    RefreshInterval, // that timer's interval in milliseconds
    LogEnabled,      // the event log is written
    Transparent,     // the windows take the opacity of AlphaLevel
    AlphaLevel,      // window opacity, 0 (invisible) to 255 (opaque)
};

// One line of config.cfg: its default text and what the load accepts there,
// either a whole number from lowest to highest (both included) or exactly one
// of two words, the one for on and the one for off.
struct SettingLine {
    Setting setting;
    const char* defaultText;
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
    const char* onWord = nullptr; // none on a line of a number
    const char* offWord = nullptr;
};

inline constexpr std::array<SettingLine, 8> kSettingLines{{
    {.setting = Setting::ReservedNumber, .defaultText = "0", .lowest = 0, .highest = 99},
    {.setting = Setting::DeleteEnabled, .defaultText = "no", .onWord = "yes", .offWord = "no"},
    {.setting = Setting::DeleteLock, .defaultText = "disabled", .onWord = "enabled", .offWord = "disabled"},
    {.setting = Setting::AutoRefresh, .defaultText = "yes", .onWord = "yes", .offWord = "no"},
    {.setting = Setting::RefreshInterval, .defaultText = "10000", .lowest = 5000, .highest = 1000000},
    {.setting = Setting::LogEnabled, .defaultText = "yes", .onWord = "yes", .offWord = "no"},
    {.setting = Setting::Transparent, .defaultText = "no", .onWord = "yes", .offWord = "no"},
    {.setting = Setting::AlphaLevel, .defaultText = "255", .lowest = 0, .highest = 255},
}};

// The place of a setting's line in config.cfg, counted from 0.
constexpr std::size_t LineIndex(Setting setting)
{
    return static_cast<std::size_t>(setting);
}

constexpr const SettingLine& LineOf(Setting setting)
{
    return kSettingLines[LineIndex(setting)];
}

static_assert(
    [] {
        for (std::size_t index = 0; index < kSettingLines.size(); ++index) {
            if (LineIndex(kSettingLines[index].setting) != index)
                return false;
        }
        return true;
    }(),
    "kSettingLines lists the settings in the order of the file");

// The lines of a settings file, line 1 first, each setting's found by its
// name. Made empty, it holds the eight lines, all empty.
struct SettingsLines {
    QStringList lines = QStringList(static_cast<qsizetype>(kSettingLines.size()));

    const QString& operator[](Setting setting) const
    {
        return lines[static_cast<qsizetype>(LineIndex(setting))];
    }
    QString& operator[](Setting setting) { return lines[static_cast<qsizetype>(LineIndex(setting))]; }
};

// The text a fresh file holds on a setting's line.
QString DefaultLine(Setting setting);
// The eight lines of a fresh file.
SettingsLines DefaultSettingsLines();

// The word a line of two words holds for on, or for off.
QString WordFor(Setting setting, bool on);
// What a line of two words says: true for its word for on, false for its word
// for off, nothing for any other text (case and blanks count).
std::optional<bool> ReadWord(Setting setting, const QString& text);
// Whether the load accepts the number on a line of a number.
bool Accepts(Setting setting, std::int32_t value);
// The accepted number of a line of a number that lies nearest to the value.
std::int32_t NearestAccepted(Setting setting, std::int32_t value);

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

// Translucent windows: the main, the about and the settings window, in this
// order, take the opacity.
void ApplyOpacity(const SettingsTargets& targets, int opacity);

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
IoResult WriteSettingsFile(const SettingsLines& lines);

// Reads the file into the ten-line load buffer (lines 9 and 10 are not used);
// lines the file does not have stay empty. A file that cannot be opened gives
// empty lines; a file too large to be a settings file raises "File too
// large", and a pipe or a device in its place "File access denied".
SettingsLines ReadSettingsBuffer();

} // namespace kodrel
