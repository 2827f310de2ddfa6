// What an operation of the loan book came to, and the words the user reads
// about it. The loan book never raises an error into its callers: every
// operation returns one of these.
#pragma once

#include "catalogue/catalogue.h"

#include <QString>

namespace kodrel {

inline const QString kLoanBookFileName = QStringLiteral("loans.sqlite");

// Why a record's four fields cannot stand as a line of database.db: the
// checks of storing a record.
enum class RecordCheck {
    Fine,
    EmptyField,    // every field must be filled
    LineBreak,     // a field holds a line break
    Colon,         // a field holds the field separator
    NotInCodePage, // a field holds a character Windows-1251 cannot store
    UnknownKind,   // the kind is neither CD nor DVD
    Duplicate,     // database.db holds this very record already
};
struct RecordCheckResult {
    RecordCheck check = RecordCheck::Fine;
    RecordField field = RecordField::Title; // the field it is about
    bool ok() const { return check == RecordCheck::Fine; }
};
QString RecordCheckText(const RecordCheckResult& result);

enum class LoanProblem {
    None,

    // The loan book's file, and SQLite over it.
    DriverMissing, // Qt's SQLite driver is not installed
    CannotOpen,    // loans.sqlite cannot be opened or created
    Damaged,       // not an SQLite database, or a damaged one
    NewerVersion,  // written by a newer version of the program; never touched
    ForeignFile,   // another program's database under the loan book's name; never touched
    NetworkFolder, // on a file system shared over a network or run in user space (detail: its kind)
    Busy,          // another copy kept it locked longer than the wait
    ReadOnly,      // the file may not be written
    DiskFull,      // no room left (or beyond the file-size limit)
    Failed,        // any other failure of SQLite

    // database.db and the backups beside it.
    CatalogueUnreadable, // database.db could not be read
    CatalogueUnchanged,  // database.db could not be replaced
    CatalogueFull,       // records added would take database.db past the size the program reads
    BackupFailed,        // the copy kept before a change could not be made
    NoSuchBackup,
    RestoreFailed, // a backup could not be put back; nothing changed (detail: why)

    // What the user gave, refused.
    RecordRefused,          // the record's fields do not pass the checks (see check)
    NoDueDate,              // Extend was given no date
    DueBeforeLending,       // a due date before the day of lending (detail: that day)
    DueTooLate,             // a due date past 31.12.9999, which no calendar date names
    LoanPeriodOutOfRange,   // a loan period outside 1 to 365 days
    ReminderHourOutOfRange, // a reminder hour outside 0 to 23
    EmailRefused,           // detail: the address as given
    SamePerson,             // a person merged into themselves
    NothingToImport,        // the file to import holds no record that can be taken

    // What was asked for is no longer so: another copy, or the user, was there first.
    RecordMissing, // database.db no longer holds the loan's record
    NoSuchLoan,
    NotOut,         // the loan was returned already
    NothingToUndo,  // no change to undo, or it was undone in another way
    UndoStepGone,   // the step named to undo was replaced by a later change
    ImportOutdated, // database.db took one of the records after the preview (detail: its line)
    NoSuchPerson,

    // The shelf.
    NoSuchDisc,
    DiscOut,        // a disc out cannot be lent, removed or retitled (detail: who has it)
    DateOutOfRange, // a day outside the years 1900 to 9999 (detail: the field's name)
};

struct LoanResult {
    LoanResult() = default;
    LoanResult(LoanProblem problemFound, QString detailText = {}, RecordCheckResult checkResult = {})
        : problem(problemFound), detail(std::move(detailText)), check(checkResult)
    {
    }

    LoanProblem problem = LoanProblem::None;
    QString detail;          // the system's or SQLite's own words, when any
    RecordCheckResult check; // for RecordRefused
    bool ok() const { return problem == LoanProblem::None; }
    // What is wrong and what the user can do, in Russian.
    QString text() const;
};

} // namespace kodrel
