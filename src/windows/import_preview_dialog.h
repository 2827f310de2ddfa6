// The preview of an import from CSV in the loan book window.
#pragma once

#include "loans/loan_import.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <functional>
#include <optional>

namespace kodrel {

// What an import would do: the encoding the file is read in (detected, or
// chosen, which reads it again), every row with «Будет добавлена» or why it
// is refused, and the counts. «Добавить» only when some row is taken.
class ImportPreviewDialog final : public QDialog {
public:
    using Previewer = std::function<ImportPreview(CsvEncoding)>;
    ImportPreviewDialog(QWidget* parent, Previewer previewIn, ImportPreview first);

    const ImportPreview& preview() const { return preview_; }

    QComboBox* Encoding; // «UTF-8», «Windows-1251»
    QTableWidget* Rows;
    QLabel* Counts; // «Будет добавлено: N, отклонено: M», or why the file cannot be taken
    QPushButton* AddButton;

private:
    void Show(ImportPreview preview);

    Previewer previewIn_;
    ImportPreview preview_;
};

std::optional<ImportPreview> AskImport(QWidget* parent, const ImportPreviewDialog::Previewer& previewIn,
                                       const ImportPreview& first);

} // namespace kodrel
