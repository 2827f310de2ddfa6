#include "loans/backups.h"

#include "catalogue/catalogue.h"
#include "platform/errors.h"
#include "platform/file_io.h"

#include <QDir>
#include <QFile>
#include <QMap>

namespace kodrel {

namespace {

const QString kCataloguePrefix = QStringLiteral("database-");
const QString kCatalogueSuffix = QStringLiteral(".db");
const QString kLoanBookPrefix = QStringLiteral("loans-");
const QString kLoanBookSuffix = QStringLiteral(".sqlite");

QString BackupPath(const QString& prefix, const QString& stamp, const QString& suffix)
{
    return kBackupFolderName + u'/' + prefix + stamp + suffix;
}

QString IoText(int code)
{
    return QString::fromStdString(EInOutError::textFor(code));
}

// Copies a file byte for byte, through a temporary file renamed into place.
LoanResult CopyFile(const QString& from, const QString& to)
{
    std::string bytes;
    if (const int code = fileio::ReadWhole(QFile::encodeName(from).toStdString(), kCatalogueSizeLimit, bytes);
        code != 0)
        return {LoanProblem::BackupFailed, from + QStringLiteral(": ") + IoText(code)};
    if (const int code = ReplaceFileBytes(to, bytes); code != 0)
        return {LoanProblem::BackupFailed, to + QStringLiteral(": ") + IoText(code)};
    return {};
}

// The stamps of the copies of one kind, oldest first.
QStringList StampsOf(const QString& prefix, const QString& suffix)
{
    QStringList stamps;
    const QStringList names =
        QDir(kBackupFolderName).entryList({prefix + u'*' + suffix}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        stamps.append(name.mid(prefix.size(), name.size() - prefix.size() - suffix.size()));
    return stamps;
}

void Prune(const QString& prefix, const QString& suffix)
{
    const QStringList stamps = StampsOf(prefix, suffix);
    for (qsizetype i = 0; i + kBackupsKept < stamps.size(); ++i)
        QFile::remove(BackupPath(prefix, stamps[i], suffix));
}

} // namespace

int ReplaceFileBytes(const QString& path, const std::string& bytes)
{
    return fileio::Replace(QFile::encodeName(path).toStdString(), 0,
                           [&bytes](const std::string&, std::string& replacement) {
                               replacement = bytes;
                               return 0;
                           });
}

LoanResult BackUpFiles(const QDateTime& now, const LoanBookCopier& copyLoanBook)
{
    if (!QDir().mkpath(kBackupFolderName))
        return {LoanProblem::BackupFailed,
                QStringLiteral("папку %1 не удалось создать").arg(kBackupFolderName)};
    // Names sort by age, so a new backup is named after every one kept: a
    // name reused after its backup was pruned would sort first and be pruned
    // at once.
    QDateTime moment = now;
    for (const BackupSet& kept : ListBackups()) {
        const QDateTime taken = QDateTime::fromString(kept.stamp, kBackupStampFormat);
        if (taken.isValid() && taken >= moment)
            moment = taken.addMSecs(1);
    }
    const QString stamp = moment.toString(kBackupStampFormat);

    if (FileExists(kCatalogueFileName)) {
        if (LoanResult copied =
                CopyFile(kCatalogueFileName, BackupPath(kCataloguePrefix, stamp, kCatalogueSuffix));
            !copied.ok())
            return copied;
    }
    if (copyLoanBook) {
        // Copied under a name of its own first, so that a copy cut short
        // never stands as a backup.
        const QString target = BackupPath(kLoanBookPrefix, stamp, kLoanBookSuffix);
        const QString partial = target + QStringLiteral(".part");
        QFile::remove(partial);
        LoanResult copied = copyLoanBook(partial);
        if (copied.ok() && !QFile::rename(partial, target))
            copied = {LoanProblem::BackupFailed, target};
        if (!copied.ok()) {
            QFile::remove(partial);
            return {LoanProblem::BackupFailed, copied.detail};
        }
    }
    Prune(kCataloguePrefix, kCatalogueSuffix);
    Prune(kLoanBookPrefix, kLoanBookSuffix);
    return {};
}

QList<BackupSet> ListBackups()
{
    QMap<QString, BackupSet> sets;
    for (const QString& stamp : StampsOf(kCataloguePrefix, kCatalogueSuffix)) {
        sets[stamp].stamp = stamp;
        sets[stamp].catalogueFile = BackupPath(kCataloguePrefix, stamp, kCatalogueSuffix);
    }
    for (const QString& stamp : StampsOf(kLoanBookPrefix, kLoanBookSuffix)) {
        sets[stamp].stamp = stamp;
        sets[stamp].loanBookFile = BackupPath(kLoanBookPrefix, stamp, kLoanBookSuffix);
    }
    return sets.values();
}

} // namespace kodrel
