// The loan book's part in the main window's catalogue commands: one call at
// each place where a command stores, reads or removes records, all on one
// loan book kept open in the current folder.
// Nothing here raises an error or shows anything: a loan book that cannot be
// used changes nothing the user sees in those commands (the loan book's own
// window reports why). Only the backups before a destructive change are
// reported: without its backup the change must not be made.
#pragma once

#include "catalogue/catalogue.h"
#include "loans/loan_result.h"

#include <QString>
#include <QStringList>

namespace kodrel {

// After «Записать» stored the record line: its loan is out, lent now.
void StampStoredRecord(const QString& recordLine) noexcept;

// Loads the catalogue as LoadCatalogue does, then brings the loan book in
// step with database.db (not when the file could not be read).
IoResult LoadCatalogueWithLoans(CatalogueTable& table, RecordSelector& selector);

// Brings the loan book in step with database.db as it is now; costs a look at
// the two files when neither changed since the last time. A catalogue without
// records makes no loan book where there is none yet.
void ReconcileLoans() noexcept;

// Before a change that empties database.db (`nodb`): dated copies of
// database.db and of the loan book in backup/ (only database.db when the loan
// book cannot be used). A failure (BackupFailed, with its reason) means the
// change must not be made.
LoanResult BackUpBeforeCatalogueChange() noexcept;

// Before «Удалить» removes line `lineNumber` (1 to 1000) of the catalogue
// table: the backups, and the deletion becomes the change «Отменить» takes
// back. A failure means no backup could be made, and the record must stay;
// a loan book that cannot note the deletion does not stop it. Runs under
// database.db's lock, on the loan book the load before it opened.
LoanResult NoteRecordDeleting(int lineNumber, const QString& recordLine) noexcept;

// The names the loan book knows of people who borrowed, for «Кто взял:» to
// offer; none when the loan book cannot be used.
QStringList KnownBorrowers() noexcept;

} // namespace kodrel
