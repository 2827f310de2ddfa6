/*
 * Finds the printing module in a list of folders and gives the address of its print function, or
 * null.
 */
#include "windows/printing_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace kodrel {

PrintWithDialogFunction LoadPrintWithDialog(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(QLatin1StringView(kPrintingModuleFile));
        if (!QFileInfo(path).isFile())
            continue;
        // QLibrary's destructor does not unload the module, so the function's address outlives
        // this local object.
        QLibrary module(path);
        if (auto* print = reinterpret_cast<PrintWithDialogFunction>(module.resolve(kPrintWithDialogName)))
            return print;
    }
    return nullptr;
}

QStringList PrintingModuleFolders()
{
    const QString program = QCoreApplication::applicationDirPath();
    return {program, QDir(program).filePath(QLatin1StringView(kPrintingModuleFromProgram))};
}

} // namespace kodrel
