#include "settings/settings.h"

#include "platform/errors.h"
#include "platform/strtoint.h"
#include "platform/textfile.h"

#include <algorithm>

namespace kodrel {

namespace {
constexpr int kBufferLines = 10;
// Eight short lines; a larger file (a device, a mistaken file) is refused.
constexpr qint64 kSettingsSizeLimit = 4096;

const QString kYes = QStringLiteral("yes");
const QString kNo = QStringLiteral("no");
} // namespace

QStringList DefaultSettingsLines()
{
    return {QStringLiteral("0"),   QStringLiteral("no"),    QStringLiteral("disabled"),
            QStringLiteral("yes"), QStringLiteral("10000"), QStringLiteral("yes"),
            QStringLiteral("no"),  QStringLiteral("255")};
}

QStringList ReadSettingsBuffer()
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
    return lines;
}

void LoadSettings(SettingsState& state, const SettingsTargets& targets, const std::function<void()>& badFile)
{
    const QStringList line = ReadSettingsBuffer(); // line[0] is line 1

    state.ReservedNumber = StrToInt(line[0]);
    const std::int32_t opacity = StrToInt(line[7]);
    if (opacity < 0 || opacity > 255)
        badFile();
    if (line[6] == kYes) {
        // An opacity outside 0..255 has just been reported; the windows get the nearest valid one.
        const int applied = std::clamp(opacity, 0, 255);
        targets.setMainOpacity(applied);
        targets.setAboutOpacity(applied);
        targets.setSettingsOpacity(applied);
    } else if (line[6] == kNo) {
        targets.addMemoLine(QStringLiteral("Прозрачность отключена"));
    } else {
        badFile();
    }
    if (state.ReservedNumber < 0 || state.ReservedNumber > 99)
        badFile();

    if (line[1] == kYes)
        state.DeleteEnabled = true;
    else if (line[1] == kNo)
        state.DeleteEnabled = false;
    else
        badFile();

    if (line[2] == QLatin1StringView("enabled"))
        state.DeleteLock = true;
    else if (line[2] == QLatin1StringView("disabled"))
        state.DeleteLock = false;
    else
        badFile();

    if (line[3] == kYes)
        targets.setRefreshEnabled(true);
    else if (line[3] == kNo)
        targets.setRefreshEnabled(false);
    else
        badFile();

    const std::int32_t interval = StrToInt(line[4]);
    if (interval >= 5000 && interval <= 1000000)
        targets.setRefreshInterval(interval);
    else
        badFile();

    if (line[5] == kYes)
        targets.setLogEnabled(true);
    else if (line[5] == kNo)
        targets.setLogEnabled(false);
}

IoResult WriteSettingsFile(const QStringList& lines)
{
    return ReplaceTextAtomically(kSettingsFileName, lines.join(kLineBreak) + kLineBreak);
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
