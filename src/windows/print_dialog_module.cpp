// The module kodrel-printing.so (windows/printing_module.h): the print
// dialog over Qt's print support.
#include "windows/printing_module.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

extern "C" Q_DECL_EXPORT void kodrel_print_with_dialog(QWidget* parent, QTextDocument* document)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Печать"));
    if (dialog.exec() == QDialog::Accepted)
        document->print(&printer);
}

// Keeps the declared type and the exported function the same.
[[maybe_unused]] static constexpr kodrel::PrintWithDialogFunction kSameType = kodrel_print_with_dialog;
