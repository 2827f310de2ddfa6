// Dated copies of database.db and of the loan book in backup/ beside them,
// kept before every change that removes or rewrites records: the last
// kBackupsKept of each.
#pragma once

#include "loans/loan_result.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <string>

namespace kodrel {

inline const QString kBackupFolderName = QStringLiteral("backup");
inline constexpr int kBackupsKept = 10;
inline const QString kBackupStampFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz");

// One backup: the copies made at one moment, named by its stamp
// (yyyy-MM-dd_HH-mm-ss-zzz, local time), so that names sort by age. A file
// name is empty when that copy is missing (database.db did not exist, the
// loan book could not be copied, or it has been pruned).
struct BackupSet {
    QString stamp;
    QString catalogueFile; // backup/database-<stamp>.db
    QString loanBookFile;  // backup/loans-<stamp>.sqlite
};

// Copies database.db (when it exists) and, through `copyLoanBook` (when
// given), the loan book into backup/ under a stamp of `now` not used yet,
// then removes all but the newest kBackupsKept copies of each.
using LoanBookCopier = std::function<LoanResult(const QString& path)>;
LoanResult BackUpFiles(const QDateTime& now, const LoanBookCopier& copyLoanBook);

// Replaces a file's bytes atomically (a temporary file beside it renamed
// into place, see fileio::Replace); 0 or a code of EInOutError.
int ReplaceFileBytes(const QString& path, const std::string& bytes);

// The backups in backup/, oldest first.
QList<BackupSet> ListBackups();

} // namespace kodrel
