// The print dialog lives in a module of its own (kodrel-printing.so), loaded
// the first time something is printed: Qt's print support, which it needs,
// is then loaded only by a program that prints, not at every start.
#pragma once

#include <QStringList>

class QTextDocument;
class QWidget;

namespace kodrel {

// The module's one function: the print dialog (a printer or a PDF file),
// printing the document when accepted.
using PrintWithDialogFunction = void (*)(QWidget* parent, QTextDocument* document);
inline constexpr char kPrintWithDialogName[] = "kodrel_print_with_dialog";

// The module's file name, looked for beside the program and then in
// ../lib/kodrel/ from the program's folder (where the package installs it).
inline constexpr char kPrintingModuleFile[] = "kodrel-printing.so";
inline constexpr char kPrintingModuleFromProgram[] = "../lib/kodrel";

// The module's function loaded from the first of the folders that holds the
// module; null when none does or it lacks the function. The module stays
// loaded to the end of the process.
PrintWithDialogFunction LoadPrintWithDialog(const QStringList& folders);
// The folders the program looks in: its own, then the package's place.
QStringList PrintingModuleFolders();

} // namespace kodrel
