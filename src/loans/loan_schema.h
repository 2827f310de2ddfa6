// The layout of loans.sqlite and the steps that bring an older file up to it.
// The file's PRAGMA user_version is the number of steps it has taken; a file
// of a higher number than this program knows is never written.
#pragma once

#include "loans/loan_result.h"

#include <QSqlDatabase>
#include <QStringList>

namespace kodrel {

inline constexpr int kLoanBookSchemaVersion = 4;

// The statements that bring a file of version `version - 1` to `version`
// (1 to kLoanBookSchemaVersion), run in one transaction with the new
// user_version.
QStringList SchemaStep(int version);

// What a step needs beyond its statements, run after them in the same
// transaction: for version 3, the names of people folded (two spellings that
// differ only in letter case become one person) and a disc of its own for
// each loan out beyond the first under one title and kind.
LoanResult CompleteSchemaStep(const QSqlDatabase& db, int version);

} // namespace kodrel
