// Borrowers are told apart by their names whatever the letter case: «петр»
// and «Петр» are one person. The loan book keeps each name's case-folded
// form beside it (people.folded, people_names.folded) and looks names up by
// it. Internal to src/loans/.
#pragma once

#include "loans/loan_result.h"

#include <QSqlDatabase>
#include <QString>

namespace kodrel {

// The form two spellings of one name share when they differ only in letter
// case (Qt's case folding, so Cyrillic too).
QString FoldedName(const QString& name);

// Files every loan of `fromId` under `intoId` and removes `fromId`:
// `intoId`'s contacts stay, `fromId`'s fill those it lacks, and every
// spelling of `fromId` finds `intoId` from then on. Inside the caller's
// transaction.
LoanResult MergePersonInto(const QSqlDatabase& db, qint64 fromId, qint64 intoId);

// Sets the folded form of every name that has none, and makes one person of
// those whose names fold alike (into the one the loan book met first).
// Inside the caller's transaction.
LoanResult FoldPeopleNames(const QSqlDatabase& db);

} // namespace kodrel
