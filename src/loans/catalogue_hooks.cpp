#include "loans/catalogue_hooks.h"

#include "loans/loan_book.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kodrel {

namespace {

// The main window's steps share one open loan book: opening and closing the
// file at every refresh cost more than the reconcile itself (the last
// connection to close also writes its log back into the file). It is opened
// anew when the file in the current folder is another one than the one open
// (another folder, the file deleted or replaced) and when it could not be
// used the last time. Qt closes it when the program ends.
struct SharedLoanBook {
    LoanBook* book = nullptr;
    QString path;
    QDateTime made;
};
SharedLoanBook shared;

void CloseSharedLoanBook()
{
    delete shared.book;
    shared = {};
}

LoanBook& TheLoanBook()
{
    const QFileInfo file(kLoanBookFileName);
    const QDateTime made = file.exists() ? file.birthTime() : QDateTime();
    if (!shared.book || !shared.book->state().ok() || shared.path != file.absoluteFilePath() ||
        !file.exists() || shared.made != made) {
        if (!shared.book && QCoreApplication::instance())
            qAddPostRoutine(CloseSharedLoanBook);
        delete shared.book;
        shared.book = nullptr;
        shared.book = new LoanBook;
        const QFileInfo opened(kLoanBookFileName);
        shared.path = opened.absoluteFilePath();
        shared.made = opened.exists() ? opened.birthTime() : QDateTime();
    }
    return *shared.book;
}

// Runs one step on the loan book, swallowing whatever goes wrong.
template <typename Step> void WithLoanBook(const Step& use) noexcept
{
    try {
        LoanBook& book = TheLoanBook();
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
        ReconcileLoans();
    return load;
}

void ReconcileLoans() noexcept
{
    try {
        // No loan book yet and no record to follow: no file is made for nothing.
        if (!FileExists(kLoanBookFileName)) {
            bool anyRecord = false;
            ReadCatalogueByteLines([&anyRecord](std::string_view line) {
                anyRecord = !IsEmptyRecordBytes(line);
                return !anyRecord;
            });
            if (!anyRecord)
                return;
        }
    } catch (...) {
        return;
    }
    WithLoanBook([](LoanBook& book) { book.Reconcile(); });
}

LoanResult BackUpBeforeCatalogueChange() noexcept
{
    try {
        return TheLoanBook().BackUp(); // only database.db when the loan book cannot be used
    } catch (...) {
        return {LoanProblem::BackupFailed};
    }
}

LoanResult NoteRecordDeleting(int lineNumber, const QString& recordLine) noexcept
{
    try {
        LoanBook& book = TheLoanBook();
        if (book.state().ok() && !book.readOnly()) {
            // The backup comes first: a later failure of the loan book's own
            // part leaves the backup made, and the deletion goes on.
            const LoanResult noted = book.NoteDeleting(lineNumber - 1, recordLine);
            return noted.problem == LoanProblem::BackupFailed ? noted : LoanResult();
        }
        return book.BackUp();
    } catch (...) {
        return {LoanProblem::BackupFailed};
    }
}

QStringList KnownBorrowers() noexcept
{
    QStringList names;
    try {
        // No loan book yet: none is made for asking.
        if (FileExists(kLoanBookFileName))
            WithLoanBook([&](LoanBook& book) { book.PersonNames(names); });
    } catch (...) {
        names.clear();
    }
    return names;
}

} // namespace kodrel
