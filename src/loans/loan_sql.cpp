#include "loans/loan_sql.h"

namespace kodrel {

namespace {

// SQLite's primary result codes that the user can do something about.
enum SqliteCode {
    kBusy = 5,
    kLocked = 6,
    kReadOnly = 8,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kNotADatabase = 26,
};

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
        return {LoanProblem::CannotOpen, detail};
    default:
        return {LoanProblem::Failed, detail};
    }
}

} // namespace kodrel
