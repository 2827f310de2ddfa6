#include "loans/backups.h"

#include "catalogue/catalogue.h"
#include "platform/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <algorithm>

namespace kodrel {

namespace {

const QString kCataloguePrefix = QStringLiteral("database-");
const QString kCatalogueSuffix = QStringLiteral(".db");
const QString kLoanBookPrefix = QStringLiteral("loans-");
const QString kLoanBookSuffix = QStringLiteral(".sqlite");
// A loan book copied under this name first, and SQLite's journal beside it.
const QString kPartSuffix = QStringLiteral(".part");
const QString kJournalSuffix = QStringLiteral("-journal");
// Held while a backup is made, so that copies of the program never make two
// at once: leftovers found under it are no other copy's work in progress.
const QString kLockName = QStringLiteral(".kodrel-backup.lock");
constexpr int kLockWaitMilliseconds = 5000;
constexpr int kStampsAheadTaken = 60; // seconds

QString BackupPath(const QString& prefix, const QString& stamp, const QString& suffix)
{
    return kBackupFolderName + u'/' + prefix + stamp + suffix;
}

// The stamp of `name` when it is exactly prefix + a stamp of ours + suffix.
QString StampIn(const QString& name, const QString& prefix, const QString& suffix)
{
    if (!name.startsWith(prefix) || !name.endsWith(suffix) || name.size() <= prefix.size() + suffix.size())
        return {};
    const QString stamp = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
    const QDateTime made = QDateTime::fromString(stamp, kBackupStampFormat);
    return made.isValid() && made.toString(kBackupStampFormat) == stamp ? stamp : QString();
}

// The regular files in backup/ (no link, no folder, no device), hidden ones too.
QFileInfoList RegularFiles()
{
    return QDir(kBackupFolderName).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
}

// One copy of one kind, with the age of its file: the time of its last
// change, or the start of 1970 for a time still to come (a clock once set
// ahead), which is no valid age yet.
struct Copy {
    QString stamp;
    QString path;
    QDateTime modified;
};

// The copies of one kind, oldest file first (by name among files of the
// same age): what the program made, its own name form on a regular file.
QList<Copy> CopiesOf(const QString& prefix, const QString& suffix)
{
    QList<Copy> copies;
    const QDateTime now = QDateTime::currentDateTime();
    for (const QFileInfo& file : RegularFiles()) {
        const QString stamp = StampIn(file.fileName(), prefix, suffix);
        if (stamp.isEmpty())
            continue;
        const QDateTime modified = file.lastModified();
        copies.append({stamp, BackupPath(prefix, stamp, suffix),
                       modified > now ? QDateTime::fromSecsSinceEpoch(0) : modified});
    }
    std::stable_sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        return a.modified != b.modified ? a.modified < b.modified : a.stamp < b.stamp;
    });
    return copies;
}

void Prune(const QString& prefix, const QString& suffix)
{
    const QList<Copy> copies = CopiesOf(prefix, suffix);
    for (qsizetype i = 0; i + kBackupsKept < copies.size(); ++i)
        QFile::remove(copies[i].path);
}

// What a backup cut short leaves: the loan book's copy under its first name
// and SQLite's journal of it, and the temporary file of the catalogue's copy.
bool IsLeftover(const QString& name)
{
    const QString loanBookPart = kLoanBookSuffix + kPartSuffix;
    if (!StampIn(name, kLoanBookPrefix, loanBookPart).isEmpty() ||
        !StampIn(name, kLoanBookPrefix, loanBookPart + kJournalSuffix).isEmpty())
        return true;
    // "." + the copy's name + "." + 8 hexadecimal digits + ".tmp"
    const qsizetype copyNameLength = name.size() - 1 - 1 - 8 - 4;
    if (!name.startsWith(u'.') || copyNameLength <= 0)
        return false;
    const QString copyName = name.mid(1, copyNameLength);
    return !StampIn(copyName, kCataloguePrefix, kCatalogueSuffix).isEmpty() &&
           fileio::IsTemporaryFileOf(QFile::encodeName(name).toStdString(),
                                     QFile::encodeName(copyName).toStdString());
}

void RemoveLeftovers()
{
    for (const QFileInfo& file : RegularFiles()) {
        if (IsLeftover(file.fileName()))
            QFile::remove(file.filePath());
    }
}

// Whether the stamp names no file of ours yet, whole or cut short.
bool StampFree(const QString& stamp)
{
    const QString loanBook = BackupPath(kLoanBookPrefix, stamp, kLoanBookSuffix);
    return !QFileInfo::exists(BackupPath(kCataloguePrefix, stamp, kCatalogueSuffix)) &&
           !QFileInfo::exists(loanBook) && !QFileInfo::exists(loanBook + kPartSuffix);
}

LoanResult FolderRefused(const QString& why)
{
    return {LoanProblem::BackupFailed, QStringLiteral("папка %1 %2").arg(kBackupFolderName, why)};
}

// Copies a file byte for byte, through a temporary file renamed into place.
LoanResult CopyFile(const QString& from, const QString& to)
{
    std::string bytes;
    if (const int code = fileio::ReadWhole(QFile::encodeName(from).toStdString(), kCatalogueSizeLimit, bytes);
        code != 0)
        return {LoanProblem::BackupFailed, from + QStringLiteral(": ") + IoFailureText(code)};
    if (const int code = ReplaceFileBytes(to, bytes); code != 0)
        return {LoanProblem::BackupFailed, to + QStringLiteral(": ") + IoFailureText(code)};
    return {};
}

// backup/ as the program keeps its copies: a folder of this user's own.
bool BackupFolderIsOurs()
{
    return fileio::IsOwnFolder(QFile::encodeName(kBackupFolderName).toStdString());
}

} // namespace

int ReplaceFileBytes(const QString& path, const std::string& bytes, const std::function<int()>& beforeWriting)
{
    return fileio::Replace(QFile::encodeName(path).toStdString(), 0,
                           [&](const std::string&, std::string& replacement) {
                               if (beforeWriting) {
                                   if (const int code = beforeWriting(); code != 0)
                                       return code;
                               }
                               replacement = bytes;
                               return 0;
                           });
}

LoanResult BackUpFiles(const QDateTime& now, const LoanBookCopier& copyLoanBook)
{
    if (!QFileInfo(kBackupFolderName).isSymLink() && !QFileInfo::exists(kBackupFolderName) &&
        !QDir().mkdir(kBackupFolderName))
        return FolderRefused(QStringLiteral("не создана"));
    if (!BackupFolderIsOurs())
        return FolderRefused(QStringLiteral("— не папка этого пользователя (ссылка, файл или чужая папка)"));
    QLockFile lock(kBackupFolderName + u'/' + kLockName);
    lock.setStaleLockTime(0); // only the lock of a copy that has ended is stale, however long a backup takes
    if (!lock.tryLock(kLockWaitMilliseconds)) {
        return lock.error() == QLockFile::LockFailedError
                   ? FolderRefused(QStringLiteral("занята другой копией программы. Повторите чуть позже"))
                   : FolderRefused(QStringLiteral("недоступна для записи"));
    }
    RemoveLeftovers();

    // Named by the time now, after every backup kept, so that names made
    // within one tick of the files' times still sort by age. A name more than
    // a minute ahead of now comes from a clock once set ahead and is no valid
    // time yet: it is passed over. Under the lock no other copy takes a name
    // meanwhile; a name taken all the same steps on by a millisecond.
    QDateTime moment = now;
    for (const BackupSet& kept : ListBackups()) {
        const QDateTime taken = QDateTime::fromString(kept.stamp, kBackupStampFormat);
        if (taken >= moment && taken <= now.addSecs(kStampsAheadTaken))
            moment = taken.addMSecs(1);
    }
    while (!StampFree(moment.toString(kBackupStampFormat)))
        moment = moment.addMSecs(1);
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
        const QString partial = target + kPartSuffix;
        LoanResult copied = copyLoanBook(partial);
        if (copied.ok() && !QFile::rename(partial, target))
            copied = {LoanProblem::BackupFailed, target};
        if (!copied.ok()) {
            QFile::remove(partial);
            QFile::remove(partial + kJournalSuffix);
            QFile::remove(BackupPath(kCataloguePrefix, stamp, kCatalogueSuffix));
            return {LoanProblem::BackupFailed, copied.detail};
        }
    }
    Prune(kCataloguePrefix, kCatalogueSuffix);
    Prune(kLoanBookPrefix, kLoanBookSuffix);
    return {};
}

QList<BackupSet> ListBackups()
{
    if (!BackupFolderIsOurs())
        return {};
    // A set is as old as the newest of its files.
    QMap<QString, BackupSet> sets;
    QMap<QString, QDateTime> made;
    for (const Copy& copy : CopiesOf(kCataloguePrefix, kCatalogueSuffix)) {
        sets[copy.stamp].stamp = copy.stamp;
        sets[copy.stamp].catalogueFile = copy.path;
        made[copy.stamp] = copy.modified;
    }
    for (const Copy& copy : CopiesOf(kLoanBookPrefix, kLoanBookSuffix)) {
        sets[copy.stamp].stamp = copy.stamp;
        sets[copy.stamp].loanBookFile = copy.path;
        made[copy.stamp] = std::max(made.value(copy.stamp), copy.modified);
    }
    QList<BackupSet> ordered = sets.values();
    std::stable_sort(ordered.begin(), ordered.end(), [&made](const BackupSet& a, const BackupSet& b) {
        const QDateTime& madeA = made[a.stamp];
        const QDateTime& madeB = made[b.stamp];
        return madeA != madeB ? madeA < madeB : a.stamp < b.stamp;
    });
    return ordered;
}

} // namespace kodrel
