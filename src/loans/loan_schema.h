// The layout of loans.sqlite and the steps that bring an older file up to it.
// The file's PRAGMA user_version is the number of steps it has taken; a file
// of a higher number than this program knows is never written.
#pragma once

#include <QStringList>

namespace kodrel {

inline constexpr int kLoanBookSchemaVersion = 2;

// The statements that bring a file of version `version - 1` to `version`
// (1 to kLoanBookSchemaVersion), run in one transaction with the new
// user_version.
QStringList SchemaStep(int version);

} // namespace kodrel
