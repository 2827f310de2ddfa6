#include "loans/catalogue_hooks.h"

#include "loans/loan_book.h"

#include <algorithm>

namespace kodrel {

namespace {

// Runs one step on the loan book, swallowing whatever goes wrong.
template <typename Step> void WithLoanBook(const Step& use) noexcept
{
    try {
        LoanBook book;
        if (book.state().ok())
            use(book);
    } catch (...) {
    }
}

} // namespace

void StampStoredRecord(const QString& recordLine) noexcept
{
    WithLoanBook([&](LoanBook& book) { book.StampStored(recordLine); });
}

IoResult LoadCatalogueWithLoans(CatalogueTable& table, RecordSelector& selector)
{
    const IoResult load = LoadCatalogue(table, selector);
    if (load.ok())
        ReconcileLoans(table.loadedLines());
    return load;
}

void ReconcileLoans(const QStringList& catalogueLines) noexcept
{
    try {
        // No loan book yet and no record to follow: no file is made for nothing.
        if (!FileExists(kLoanBookFileName) &&
            std::all_of(catalogueLines.begin(), catalogueLines.end(), IsEmptyRecordLine))
            return;
    } catch (...) {
        return;
    }
    WithLoanBook([&](LoanBook& book) { book.Reconcile(catalogueLines); });
}

void ReconcileLoansWithCatalogue() noexcept
{
    try {
        QStringList lines;
        if (ReadCatalogueLines(lines).ok())
            ReconcileLoans(lines);
    } catch (...) {
    }
}

void BackUpBeforeCatalogueChange() noexcept
{
    try {
        LoanBook book;
        book.BackUp(); // only database.db when the loan book cannot be used
    } catch (...) {
    }
}

void NoteRecordDeleting(int lineNumber, const QString& recordLine) noexcept
{
    try {
        LoanBook book;
        if (!book.state().ok() || !book.NoteDeleting(lineNumber - 1, recordLine).ok())
            book.BackUp();
    } catch (...) {
    }
}

} // namespace kodrel
