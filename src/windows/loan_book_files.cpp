// «Файл ▾» in the loan book window: the view shown saved as CSV, the discs
// out as a page (saved or printed) and as a calendar of due days, and records
// or discs owned imported from a CSV file after a preview.
#include "catalogue/catalogue.h"
#include "loans/csv.h"
#include "loans/loan_export.h"
#include "windows/controls.h"
#include "windows/loan_book_window.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QSaveFile>
#include <algorithm>
#include <numeric>

namespace kodrel {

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
    if (!read.ok()) {
        dialogs_.showMessage(read.text());
        return false;
    }
    SortAsOutIsSorted(loans);
    return true;
}

// The page, the print and the calendar list the discs out in the order a
// click on a header of «На руках» chose, as the table sorts them.
void LoanBookWindow::SortAsOutIsSorted(QList<LoanRow>& loans) const
{
    const int column = OutTable->filter()->sortColumn();
    if (column < 0)
        return; // the loan book's own order
    const bool descending = OutTable->filter()->sortOrder() == Qt::DescendingOrder;
    LoansModel sorted(LoansModel::Shows::Out);
    sorted.setRows(loans);
    std::vector<int> order(static_cast<std::size_t>(loans.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&sorted, column, descending](int left, int right) {
        return descending ? sorted.rowLessThan(right, left, column) : sorted.rowLessThan(left, right, column);
    });
    QList<LoanRow> inOrder;
    inOrder.reserve(loans.size());
    for (const int row : order)
        inOrder.append(sorted.rows()[row]);
    loans = std::move(inOrder);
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

void LoanBookWindow::Import(
    const QString& title, Touches touches,
    const std::function<ImportPreview(const QByteArray& bytes, CsvEncoding encoding)>& preview)
{
    const QString path =
        prompts_.choosePath(this, title, {}, QStringLiteral("CSV (*.csv *.txt);;Все файлы (*)"), false);
    if (path.isEmpty())
        return;
    QByteArray bytes;
    if (const QString refused = ReadImportFile(path, bytes); !refused.isEmpty()) {
        dialogs_.showMessage(refused);
        return;
    }
    const auto previewIn = [&](CsvEncoding encoding) { return preview(bytes, encoding); };
    const std::optional<ImportPreview> accepted =
        prompts_.confirmImport(this, previewIn, previewIn(CsvEncoding::Detect));
    if (!accepted)
        return;
    Act(
        touches, [&](LoanBook& book) { return ApplyImport(*accepted, book); },
        QStringLiteral("Добавлено из файла: %1").arg(accepted->takenCount()));
}

void LoanBookWindow::ImportClick()
{
    QStringList catalogue;
    if (const IoResult read = ReadCatalogueLines(catalogue); !read.ok()) {
        dialogs_.showMessage(
            LoanResult(LoanProblem::CatalogueUnreadable, UnreadableCatalogueText(read)).text());
        return;
    }
    Import(QStringLiteral("Импорт из CSV"), Touches::Catalogue,
           [&catalogue](const QByteArray& bytes, CsvEncoding encoding) {
               return PreviewImport(bytes, encoding, catalogue);
           });
}

// A list of discs owned (or «Полка» saved as CSV) onto the shelf.
void LoanBookWindow::ImportDiscsClick()
{
    Import(QStringLiteral("Импорт дисков из CSV"), Touches::LoanBookOnly,
           [](const QByteArray& bytes, CsvEncoding encoding) { return PreviewDiscImport(bytes, encoding); });
}

} // namespace kodrel
