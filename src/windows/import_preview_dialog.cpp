/*
 * Shows row by row what a CSV import would take or refuse, and hands back the preview the user
 * accepted. The first preview and each one read again for another encoding go through Show, which
 * keeps it in preview_ and fills the table, the counts and the button from it. What AskImport
 * returns is therefore what the table showed last.
 */
#include "windows/import_preview_dialog.h"

#include "loans/loan_dates.h"
#include "windows/controls.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace kodrel {

// The columns are fixed here from first.discs, five for discs and eight for records, while Show
// picks its cells by the discs flag of the preview it is given. Every preview from previewIn must
// therefore be of the same sort as the first.
ImportPreviewDialog::ImportPreviewDialog(QWidget* parent, Previewer previewIn, ImportPreview first)
    : QDialog(parent), previewIn_(std::move(previewIn))
{
    setWindowTitle(QStringLiteral("Импорт из CSV"));
    auto* layout = new QVBoxLayout(this);
    auto* encodingRow = new QHBoxLayout;
    auto* encodingCaption = new QLabel(QStringLiteral("Кодировка файла:"));
    Encoding = new QComboBox;
    // The item data is the enum value the change handler casts back. The index set below relies on
    // this order: 0 is UTF-8, 1 is Windows-1251.
    Encoding->addItem(QStringLiteral("UTF-8"), static_cast<int>(CsvEncoding::Utf8));
    Encoding->addItem(QStringLiteral("Windows-1251"), static_cast<int>(CsvEncoding::Windows1251));
    Encoding->setCurrentIndex(first.encoding == CsvEncoding::Windows1251 ? 1 : 0);
    encodingCaption->setBuddy(Encoding);
    encodingRow->addWidget(encodingCaption);
    encodingRow->addWidget(Encoding);
    encodingRow->addStretch(1);
    layout->addLayout(encodingRow);

    // A list of discs shows their own columns; records those of a record.
    const QStringList captions =
        first.discs
            ? QStringList{QStringLiteral("Строка"), QStringLiteral("Название"), QStringLiteral("Тип"),
                          QStringLiteral("Заметка"), QStringLiteral("Итог")}
            : QStringList{QStringLiteral("Строка"),   QStringLiteral("Название"), QStringLiteral("Когда"),
                          QStringLiteral("Кто взял"), QStringLiteral("Тип"),      QStringLiteral("Выдан"),
                          QStringLiteral("Срок"),     QStringLiteral("Итог")};
    Rows = new QTableWidget(0, static_cast<int>(captions.size()));
    Rows->setHorizontalHeaderLabels(captions);
    Rows->verticalHeader()->hide();
    Rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Rows->setSelectionBehavior(QAbstractItemView::SelectRows);
    Rows->setWordWrap(false);
    Rows->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(Rows, 1);

    Counts = new QLabel;
    Counts->setWordWrap(true);
    layout->addWidget(Counts);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    AddButton = buttons->addButton(QStringLiteral("Добавить"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected only after the index is set, so that opening the dialog does not read the file
    // again. previewIn_ runs before Show is entered, so an error it throws leaves preview_ and the
    // table as they were.
    connect(Encoding, &QComboBox::currentIndexChanged, this,
            Guarded([this] { Show(previewIn_(static_cast<CsvEncoding>(Encoding->currentData().toInt()))); }));
    Show(std::move(first));
    resize(760, 420);
}

void ImportPreviewDialog::Show(ImportPreview preview)
{
    preview_ = std::move(preview);
    // Surplus rows go with their items, and setItem deletes the item it replaces, so nothing of an
    // earlier preview stays in the table.
    Rows->setRowCount(static_cast<int>(preview_.rows.size()));
    for (int row = 0; row < Rows->rowCount(); ++row) {
        const ImportRow& imported = preview_.rows[row];
        const QString outcome = imported.taken() ? preview_.discs ? QStringLiteral("Будет добавлен")
                                                                  : QStringLiteral("Будет добавлена")
                                                 : imported.refusal;
        const QStringList cells =
            preview_.discs ? QStringList{QString::number(imported.line), imported.record.title,
                                         imported.record.kind, imported.note, outcome}
                           : QStringList{QString::number(imported.line), imported.record.title,
                                         imported.record.taken,          imported.record.who,
                                         imported.record.kind,           LoanDayText(imported.lentOn),
                                         LoanDayText(imported.dueOn),    outcome};
        for (int column = 0; column < cells.size(); ++column)
            Rows->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    Rows->resizeColumnsToContents(); // from the rows in sight, however many there are
    // With 10 rows of which 7 are taken, the label says 7 added and 3 refused. An error text
    // replaces the counts and keeps the button off, even if rows came with it.
    const qsizetype taken = preview_.takenCount();
    Counts->setText(preview_.error.isEmpty() ? QStringLiteral("Будет добавлено: %1, отклонено: %2")
                                                   .arg(taken)
                                                   .arg(preview_.rows.size() - taken)
                                             : preview_.error);
    AddButton->setEnabled(preview_.error.isEmpty() && taken > 0);
}

std::optional<ImportPreview> AskImport(QWidget* parent, const ImportPreviewDialog::Previewer& previewIn,
                                       const ImportPreview& first)
{
    ImportPreviewDialog dialog(parent, previewIn, first);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // preview() refers into the dialog; the result is a copy made before the dialog is destroyed.
    return dialog.preview();
}

} // namespace kodrel
