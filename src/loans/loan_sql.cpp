#include "loans/loan_sql.h"

namespace kodrel {

namespace {

// SQLite's primary result codes that the user can do something about, or
// that are named in words.
enum SqliteCode {
    kBusy = 5,
    kLocked = 6,
    kNoMemory = 7,
    kReadOnly = 8,
    kInputOutput = 10,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kNotADatabase = 26,
};

// What went wrong, in the words the user reads: SQLite's own texts are English.
QString FailureInWords(int code)
{
    switch (code & 0xff) {
    case kNoMemory:
        return QStringLiteral("не хватило памяти");
    case kInputOutput:
        return QStringLiteral("ошибка чтения или записи на диске");
    default:
        return QStringLiteral("код ошибки SQLite %1").arg(code);
    }
}

} // namespace

LoanResult ProblemOf(const QSqlError& error)
{
    const QString detail = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    switch (error.nativeErrorCode().toInt() & 0xff) {
    case kBusy:
    case kLocked:
        return {LoanProblem::Busy, detail};
    case kReadOnly:
        return {LoanProblem::ReadOnly, detail};
    case kCorrupt:
    case kNotADatabase:
        return {LoanProblem::Damaged, detail};
    case kFull:
        return {LoanProblem::DiskFull, detail};
    case kCantOpen:
        return {LoanProblem::CannotOpen};
    default:
        return {LoanProblem::Failed, FailureInWords(error.nativeErrorCode().toInt())};
    }
}

} // namespace kodrel
