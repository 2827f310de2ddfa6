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
// (yyyy-MM-dd_HH-mm-ss-zzz, local time). A file name is empty when that copy
// is missing (database.db did not exist, the loan book could not be copied,
// or it has been pruned).
//
// Only the program's own copies count: a regular file of exactly that name
// form in a backup/ that is a folder of this user's own (not a link). Nothing
// else there is listed, pruned or removed.
struct BackupSet {
    QString stamp;
    QString catalogueFile; // backup/database-<stamp>.db
    QString loanBookFile;  // backup/loans-<stamp>.sqlite
};

// Copies database.db (when it exists) and, through `copyLoanBook` (when
// given), the loan book into backup/ under the stamp of `now`, a millisecond
// on while that name is taken; then removes all but the newest kBackupsKept
// copies of each, by the age of their files. One copy of the program at a
// time (a lock file in backup/, waited for up to 5 s), which first removes
// what a backup cut short left behind. A backup/ that is not a folder of
// this user's own is refused (BackupFailed), as is one that cannot be written.
using LoanBookCopier = std::function<LoanResult(const QString& path)>;
LoanResult BackUpFiles(const QDateTime& now, const LoanBookCopier& copyLoanBook);

// Replaces a file's bytes atomically (a temporary file beside it renamed
// into place, see fileio::Replace); 0 or a code of EInOutError.
// `beforeWriting`, when given, runs under the file's lock before anything is
// written; a code other than 0 from it leaves the file as it was and is
// returned.
int ReplaceFileBytes(const QString& path, const std::string& bytes,
                     const std::function<int()>& beforeWriting = {});

// The backups in backup/, oldest first (by the age of their files, the
// newest of a set's two).
QList<BackupSet> ListBackups();

} // namespace kodrel
