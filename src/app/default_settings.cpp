#include "app/default_settings.h"

#include "app/indicators.h"
#include "app/program.h"

namespace kodrel {

void RestoreDefaultSettings(Program& program, bool announce)
{
    if (WriteDefaultSettings(program.services.dialogs, program.services.clock, announce))
        return;
    program.services.dialogs.showMessage(
        QStringLiteral("Не удалось создать файл настроек!\rОбратитесь к разработчику"));
    // Every end of the program leaves the keyboard lights as the user expects them.
    RestoreIndicators(program.services.keyboard);
    program.end(0);
}

void ReportBadSettingsFile(Program& program)
{
    program.services.dialogs.showMessage(QStringLiteral("Некорректный файл настроек! Перезапись..."));
    RestoreDefaultSettings(program, true);
}

} // namespace kodrel
