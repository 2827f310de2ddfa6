// «Файл ▾» in the loan book window: the view shown saved as CSV, the discs
// out as a page (saved or printed) and as a calendar of due days, and records
// imported from a CSV file after a preview.
#include "windows/loan_book_files.h"

#include "catalogue/catalogue.h"
#include "loans/csv.h"
#include "loans/loan_export.h"
#include "platform/errors.h"
#include "windows/controls.h"
#include "windows/loan_book_window.h"
#include "windows/printing_module.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSaveFile>
#include <QVBoxLayout>

namespace kodrel {

namespace {

QString DayText(const std::optional<QDate>& day)
{
    return day ? day->toString(kLoanDateFormat) : QString();
}

} // namespace

QString AskPath(QWidget* parent, const QString& title, const QString& suggestedName, const QString& filter,
                bool forSaving)
{
    const QString start = QDir::home().filePath(suggestedName);
    return forSaving ? QFileDialog::getSaveFileName(parent, title, start, filter)
                     : QFileDialog::getOpenFileName(parent, title, QDir::homePath(), filter);
}

void PrintWithDialog(QWidget* parent, QTextDocument& document)
{
    static const PrintWithDialogFunction print = LoadPrintWithDialog(PrintingModuleFolders());
    if (print == nullptr) {
        HandleException(
            Exception(formatText("Печать недоступна: не найден модуль печати %s.", kPrintingModuleFile)));
        return;
    }
    print(parent, &document);
}

ImportPreviewDialog::ImportPreviewDialog(QWidget* parent, Previewer previewIn, ImportPreview first)
    : QDialog(parent), previewIn_(std::move(previewIn))
{
    setWindowTitle(QStringLiteral("Импорт из CSV"));
    auto* layout = new QVBoxLayout(this);
    auto* encodingRow = new QHBoxLayout;
    auto* encodingCaption = new QLabel(QStringLiteral("Кодировка файла:"));
    Encoding = new QComboBox;
    Encoding->addItem(QStringLiteral("UTF-8"), static_cast<int>(CsvEncoding::Utf8));
    Encoding->addItem(QStringLiteral("Windows-1251"), static_cast<int>(CsvEncoding::Windows1251));
    Encoding->setCurrentIndex(first.encoding == CsvEncoding::Windows1251 ? 1 : 0);
    encodingCaption->setBuddy(Encoding);
    encodingRow->addWidget(encodingCaption);
    encodingRow->addWidget(Encoding);
    encodingRow->addStretch(1);
    layout->addLayout(encodingRow);

    Rows = new QTableWidget(0, 8);
    Rows->setHorizontalHeaderLabels({QStringLiteral("Строка"), QStringLiteral("Название"),
                                     QStringLiteral("Когда"), QStringLiteral("Кто взял"),
                                     QStringLiteral("Тип"), QStringLiteral("Выдан"), QStringLiteral("Срок"),
                                     QStringLiteral("Итог")});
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

    connect(Encoding, &QComboBox::currentIndexChanged, this,
            Guarded([this] { Show(previewIn_(static_cast<CsvEncoding>(Encoding->currentData().toInt()))); }));
    Show(std::move(first));
    resize(760, 420);
}

void ImportPreviewDialog::Show(ImportPreview preview)
{
    preview_ = std::move(preview);
    Rows->setRowCount(static_cast<int>(preview_.rows.size()));
    for (int row = 0; row < Rows->rowCount(); ++row) {
        const ImportRow& imported = preview_.rows[row];
        const QStringList cells{QString::number(imported.line),
                                imported.record.title,
                                imported.record.taken,
                                imported.record.who,
                                imported.record.kind,
                                DayText(imported.lentOn),
                                DayText(imported.dueOn),
                                imported.taken() ? QStringLiteral("Будет добавлена") : imported.refusal};
        for (int column = 0; column < cells.size(); ++column)
            Rows->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    Rows->resizeColumnsToContents(); // from the rows in sight, however many there are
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
    return dialog.preview();
}

bool LoanBookWindow::SaveChosenFile(const QString& title, const QString& suggestedName, const QString& filter,
                                    const QByteArray& bytes)
{
    const QString path = prompts_.choosePath(this, title, suggestedName, filter, true);
    if (path.isEmpty())
        return false;
    // Written beside under another name and renamed into place: a file that
    // cannot be written whole is not written at all.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    dialogs_.showMessage(QStringLiteral("Не удалось записать файл «%1»: %2. Ничего не записано.")
                             .arg(QDir::toNativeSeparators(path), file.errorString()));
    return false;
}

bool LoanBookWindow::ReadLoansOut(QList<LoanRow>& loans)
{
    LoanBook book;
    const LoanResult read = book.state().ok() ? book.LoansOut(loans) : book.state();
    if (!read.ok())
        dialogs_.showMessage(read.text());
    return read.ok();
}

// The rows as the view shows them: its columns in their order (hidden ones
// left out) under their captions, its rows filtered and sorted, and the
// texts of the cells.
void LoanBookWindow::SaveViewCsvClick()
{
    QTableView* table = CurrentTable();
    if (table == ReturnedTable) {
        // The whole history, not the pages read so far.
        while (LoadingHistory()) {
            historyTimer_.stop();
            LoadMoreHistory();
        }
    }
    const QAbstractItemModel* model = table->model();
    const QHeaderView* header = table->horizontalHeader();
    QList<int> columns;
    QStringList captions;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column))
            continue;
        columns.append(column);
        captions.append(model->headerData(column, Qt::Horizontal).toString());
    }
    QList<QStringList> rows;
    rows.reserve(model->rowCount());
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (const int column : columns)
            cells.append(model->index(row, column).data().toString());
        rows.append(cells);
    }
    SaveChosenFile(QStringLiteral("Сохранить вид в CSV"),
                   Views->tabText(Views->currentIndex()) + QStringLiteral(".csv"),
                   QStringLiteral("CSV (*.csv)"), WriteCsv(captions, rows));
}

void LoanBookWindow::SaveOutPageClick()
{
    QList<LoanRow> loans;
    if (ReadLoansOut(loans))
        SaveChosenFile(QStringLiteral("Сохранить список на руках"), QStringLiteral("Диски на руках.html"),
                       QStringLiteral("HTML (*.html *.htm)"),
                       LoansOutPage(loans, QDateTime::currentDateTime()));
}

void LoanBookWindow::PrintClick()
{
    QList<LoanRow> loans;
    if (!ReadLoansOut(loans))
        return;
    QTextDocument document;
    document.setHtml(QString::fromUtf8(LoansOutPage(loans, QDateTime::currentDateTime())));
    prompts_.print(this, document);
}

void LoanBookWindow::SaveCalendarClick()
{
    QList<LoanRow> loans;
    if (ReadLoansOut(loans))
        SaveChosenFile(QStringLiteral("Календарь сроков"), QStringLiteral("Сроки возврата.ics"),
                       QStringLiteral("iCalendar (*.ics)"),
                       LoansCalendar(loans, QDateTime::currentDateTime()));
}

void LoanBookWindow::ImportClick()
{
    const QString path = prompts_.choosePath(this, QStringLiteral("Импорт из CSV"), {},
                                             QStringLiteral("CSV (*.csv *.txt);;Все файлы (*)"), false);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        dialogs_.showMessage(QStringLiteral("Не удалось прочитать файл «%1»: %2.")
                                 .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    QStringList catalogue;
    if (const IoResult read = ReadCatalogueLines(catalogue); !read.ok()) {
        dialogs_.showMessage(
            LoanResult(LoanProblem::CatalogueUnreadable, UnreadableCatalogueText(read)).text());
        return;
    }
    const auto previewIn = [&bytes, &catalogue](CsvEncoding encoding) {
        return PreviewImport(bytes, encoding, catalogue);
    };
    const std::optional<ImportPreview> accepted =
        prompts_.confirmImport(this, previewIn, previewIn(CsvEncoding::Detect));
    if (!accepted)
        return;
    LoanResult result;
    {
        LoanBook book;
        result = ApplyImport(*accepted, book);
    }
    Finish(result, result.ok());
}

} // namespace kodrel
