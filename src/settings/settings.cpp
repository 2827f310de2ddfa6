#include "settings/settings.h"

#include "platform/errors.h"
#include "platform/strtoint.h"
#include "platform/textfile.h"

#include <algorithm>

namespace kodrel {

namespace {
constexpr qsizetype kBufferLines = 10;
// Eight short lines; a larger file (a device, a mistaken file) is refused.
constexpr qint64 kSettingsSizeLimit = 4096;
} // namespace

QString DefaultLine(Setting setting)
{
    return QString::fromLatin1(LineOf(setting).defaultText);
}

SettingsLines DefaultSettingsLines()
{
    SettingsLines defaults;
    for (const SettingLine& line : kSettingLines)
        defaults[line.setting] = DefaultLine(line.setting);
    return defaults;
}

QString WordFor(Setting setting, bool on)
{
    const SettingLine& line = LineOf(setting);
    return QString::fromLatin1(on ? line.onWord : line.offWord);
}

std::optional<bool> ReadWord(Setting setting, const QString& text)
{
    const SettingLine& line = LineOf(setting);
    if (text == QLatin1StringView(line.onWord))
        return true;
    if (text == QLatin1StringView(line.offWord))
        return false;
    return std::nullopt;
}

bool Accepts(Setting setting, std::int32_t value)
{
    const SettingLine& line = LineOf(setting);
    return value >= line.lowest && value <= line.highest;
}

std::int32_t NearestAccepted(Setting setting, std::int32_t value)
{
    const SettingLine& line = LineOf(setting);
    return std::clamp(value, line.lowest, line.highest);
}

void ApplyOpacity(const SettingsTargets& targets, int opacity)
{
    targets.setMainOpacity(opacity);
    targets.setAboutOpacity(opacity);
    targets.setSettingsOpacity(opacity);
}

SettingsLines ReadSettingsBuffer()
{
    QStringList lines;
    const IoResult read = ReadTextLines(kSettingsFileName, lines, kSettingsSizeLimit);
    // A file too large to be a settings file, or a pipe or a device in its
    // place, is said plainly rather than as a conversion error of what was not
    // read. A file that cannot be opened reads as one empty line.
    if (read.code == EInOutError::fileTooLarge || (!read.ok() && IsSpecialFile(kSettingsFileName)))
        read.throwIfFailed();
    lines = lines.mid(0, kBufferLines);
    while (lines.size() < kBufferLines)
        lines.append(QString());
    return {lines};
}

void LoadSettings(SettingsState& state, const SettingsTargets& targets, const std::function<void()>& badFile)
{
    const SettingsLines line = ReadSettingsBuffer();
    // A line of two words: the one it holds is applied; any other text is reported.
    const auto applyWord = [&line, &badFile](Setting setting, const std::function<void(bool on)>& apply) {
        if (const std::optional<bool> on = ReadWord(setting, line[setting]))
            apply(*on);
        else
            badFile();
    };

    state.ReservedNumber = StrToInt(line[Setting::ReservedNumber]);
    const std::int32_t opacity = StrToInt(line[Setting::AlphaLevel]);
    if (!Accepts(Setting::AlphaLevel, opacity))
        badFile();
    applyWord(Setting::Transparent, [&](bool on) {
        // An opacity out of range has just been reported; the windows get the nearest valid one.
        if (on)
            ApplyOpacity(targets, NearestAccepted(Setting::AlphaLevel, opacity));
        else
            targets.addMemoLine(QStringLiteral("Прозрачность отключена"));
    });
    if (!Accepts(Setting::ReservedNumber, state.ReservedNumber))
        badFile();

    applyWord(Setting::DeleteEnabled, [&state](bool on) { state.DeleteEnabled = on; });
    applyWord(Setting::DeleteLock, [&state](bool on) { state.DeleteLock = on; });
    applyWord(Setting::AutoRefresh, targets.setRefreshEnabled);

    const std::int32_t interval = StrToInt(line[Setting::RefreshInterval]);
    if (Accepts(Setting::RefreshInterval, interval))
        targets.setRefreshInterval(interval);
    else
        badFile();

    // Any other text leaves the log as it is, without a report.
    if (const std::optional<bool> on = ReadWord(Setting::LogEnabled, line[Setting::LogEnabled]))
        targets.setLogEnabled(*on);
}

IoResult WriteSettingsFile(const SettingsLines& lines)
{
    return ReplaceTextAtomically(kSettingsFileName, lines.lines.join(kLineBreak) + kLineBreak);
}

bool WriteDefaultSettings(IDialogs& dialogs, IClock& clock, bool announce)
{
    WriteSettingsFile(DefaultSettingsLines()).throwIfFailed();
    if (announce)
        dialogs.showMessage(
            QStringLiteral("Восстановлены настройки по умолчанию...\rПерезапустите программу!"));
    clock.pause(1000);
    return FileExists(kSettingsFileName);
}

} // namespace kodrel
