// The loan book's backups and their restore: the copy of the loan book a
// backup keeps, and a backup's files put back in place.
#include "catalogue/catalogue.h"
#include "loans/backups.h"
#include "loans/loan_book.h"
#include "loans/loan_sql.h"
#include "platform/cp1251.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/textfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <optional>

namespace kodrel {

namespace {

// The restore under way, in the loan book's settings (a table the restore
// leaves as it is): the digest of the lines database.db is to hold.
const QString kRestoreIntentKey = QStringLiteral("restore_under_way");

// The backup's loan book, copied and brought up to this layout beside the
// loan book before anything is changed.
QString PreparedPath(const QString& loanBookPath)
{
    return loanBookPath + QStringLiteral(".restoring");
}

void RemovePrepared(const QString& prepared)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(prepared + QLatin1StringView(suffix));
}

// What the lines of database.db come to, compared instead of the lines.
QString LinesDigest(const QStringList& lines)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& line : lines) {
        hash.addData(line.toUtf8());
        hash.addData(QByteArrayView("\n"));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Why a copy of `from` could not be made at `to`.
QString CopyFailureText(const QString& from, const QString& to)
{
    constexpr qint64 kMegabyte = qint64{1024} * 1024;
    const QStorageInfo disk(QFileInfo(to).absolutePath());
    const qint64 needed = QFileInfo(from).size();
    if (disk.isValid() && disk.bytesAvailable() < needed) {
        return QStringLiteral("на диске нет места для копии файла %1 (нужно %2 МБ). Освободите место и "
                              "повторите")
            .arg(from)
            .arg((needed + kMegabyte - 1) / kMegabyte);
    }
    return QStringLiteral("файл %1 не удалось скопировать в %2").arg(from, to);
}

// database.db replaced, atomically, by a backup's bytes.
LoanResult PutCatalogueBack(const std::string& content)
{
    if (const int code = ReplaceFileBytes(kCatalogueFileName, content); code != 0)
        return {LoanProblem::CatalogueUnchanged, IoFailureText(code)};
    return {};
}

} // namespace

LoanResult LoanBook::CopyInto(const QString& path)
{
    Statement copy(database(), QStringLiteral("VACUUM INTO ?"));
    if (!copy.run({QFileInfo(path).absoluteFilePath()}))
        return copy.failure();
    return {};
}

LoanResult LoanBook::BackUp()
{
    return BackUpFiles(now(), state().ok()
                                  ? LoanBookCopier([this](const QString& path) { return CopyInto(path); })
                                  : LoanBookCopier());
}

// The current files kept before a restore: in a backup, or, when none can be
// made (backup/ unusable, database.db past the size a backup copies), beside
// them in the current folder as database-before-restore-<stamp>.db and
// loans-before-restore-<stamp>.sqlite, so that a restore is never refused
// for the state of the files it is to replace.
LoanResult LoanBook::BackUpOrKeepBeside()
{
    const LoanResult backedUp = BackUp();
    if (backedUp.ok())
        return {};
    const QString stamp = now().toString(kBackupStampFormat);
    const QString catalogue = QStringLiteral("database-before-restore-%1.db").arg(stamp);
    const QString loanBook = QStringLiteral("loans-before-restore-%1.sqlite").arg(stamp);
    const auto refused = [&](const QString& why) {
        QFile::remove(catalogue);
        QFile::remove(loanBook);
        return LoanResult{LoanProblem::BackupFailed,
                          backedUp.detail +
                              QStringLiteral("; сохранить нынешние файлы рядом тоже не удалось: ") + why};
    };
    if (FileExists(kCatalogueFileName) && !QFile::copy(kCatalogueFileName, catalogue))
        return refused(CopyFailureText(kCatalogueFileName, catalogue));
    if (LoanResult copied = CopyInto(loanBook); !copied.ok()) {
        return refused(copied.problem == LoanProblem::DiskFull
                           ? QStringLiteral("на диске нет места для копии журнала")
                           : QStringLiteral("копия журнала не сделана (%1)").arg(copied.detail));
    }
    return {};
}

// A backup's loan book copied to `prepared` and brought up to this layout
// there, the backup itself left as it is.
LoanResult LoanBook::PrepareCopy(const QString& backupFile, const QString& prepared)
{
    RemovePrepared(prepared);
    if (!QFile::copy(backupFile, prepared)) {
        LoanResult failed{LoanProblem::RestoreFailed, CopyFailureText(backupFile, prepared)};
        RemovePrepared(prepared);
        return failed;
    }
    LoanBookOptions options = options_;
    options.path = prepared;
    LoanResult opened;
    {
        const LoanBook other(options); // closed before its files may go
        opened = other.state();
    }
    if (opened.ok())
        return {};
    RemovePrepared(prepared);
    switch (opened.problem) {
    case LoanProblem::DiskFull:
        return {LoanProblem::RestoreFailed,
                QStringLiteral("на диске нет места для копии журнала из резервной копии. Освободите место и "
                               "повторите")};
    case LoanProblem::Damaged:
    case LoanProblem::ForeignFile:
        return {LoanProblem::RestoreFailed, QStringLiteral("журнал в файле %1 повреждён").arg(backupFile)};
    case LoanProblem::NewerVersion:
        return {LoanProblem::RestoreFailed,
                QStringLiteral("журнал в файле %1 записан более новой версией программы").arg(backupFile)};
    default:
        return {LoanProblem::RestoreFailed,
                QStringLiteral("копия журнала из файла %1 не открылась (%2)").arg(backupFile, opened.detail)};
    }
}

// The prepared loan book's content becomes this one's in one transaction, so
// that other copies of the program using the file see the old content or the
// new. With Intent::Cleared the transaction also clears the restore's intent,
// and takes nothing when another copy has cleared it meanwhile.
LoanResult LoanBook::TakeContentOf(const QString& prepared, Intent intent)
{
    if (!QFile::exists(prepared)) // attaching a missing file would make an empty one
        return {LoanProblem::RestoreFailed, prepared};
    const QSqlDatabase db = database();
    Statement attach(db, QStringLiteral("ATTACH DATABASE ? AS restored"));
    if (!attach.run({prepared}))
        return attach.failure();
    LoanResult taken = connection_.Write([intent](Writing& writing) -> LoanResult {
        if (intent == Intent::Cleared) {
            Statement clear(writing.db, QStringLiteral("DELETE FROM settings WHERE key = ?"));
            if (!clear.run({kRestoreIntentKey}))
                return clear.failure();
            if (clear.rowsAffected() == 0) {
                writing.keepNothing(); // another copy finished the restore
                return {};
            }
        }
        // The settings are the user's choices, not the content: they stay.
        for (const char* sql : {"DELETE FROM pending_changes", "DELETE FROM undo_steps", "DELETE FROM loans",
                                "DELETE FROM discs", "DELETE FROM people_names", "DELETE FROM people",
                                "INSERT INTO people SELECT * FROM restored.people",
                                "INSERT INTO people_names SELECT * FROM restored.people_names",
                                "INSERT INTO discs SELECT * FROM restored.discs",
                                "INSERT INTO loans SELECT * FROM restored.loans"}) {
            Statement statement(writing.db, QString::fromLatin1(sql));
            if (!statement.run())
                return statement.failure();
        }
        return {};
    });
    Statement detach(db, QStringLiteral("DETACH DATABASE restored"));
    detach.run();
    return taken;
}

LoanResult LoanBook::RecordRestoreIntent(const QString& digest)
{
    return connection_.Write([&digest](Writing& writing) -> LoanResult {
        Statement record(writing.db,
                         QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
        if (!record.run({kRestoreIntentKey, digest}))
            return record.failure();
        return {};
    });
}

LoanResult LoanBook::DropRestoreIntent()
{
    return connection_.Write([](Writing& writing) -> LoanResult {
        Statement drop(writing.db, QStringLiteral("DELETE FROM settings WHERE key = ?"));
        if (!drop.run({kRestoreIntentKey}))
            return drop.failure();
        return {};
    });
}

// A restore recorded but not cleared was cut short, or is under way in
// another copy. Its intent is recorded under database.db's lock, so taking
// that lock here waits for a replace under way; database.db then tells how
// far it came: holding the backup's lines, it was replaced and the loan
// book's content is taken now; otherwise the restore is dropped.
void LoanBook::FinishPendingRestore()
{
    const auto intent = [this]() -> std::optional<QString> {
        Statement read(database(), QStringLiteral("SELECT value FROM settings WHERE key = ?"));
        if (!read.run({kRestoreIntentKey}) || !read.next())
            return std::nullopt;
        return read.value(0).toString();
    };
    if (!intent())
        return;
    const QString prepared = PreparedPath(connection_.path());
    const IoResult taken = TakeTextLines(
        kCatalogueFileName, kCatalogueSizeLimit, connection_.path(), [&](const QStringList& lines) {
            const std::optional<QString> digest = intent();
            if (!digest)
                return IoResult{}; // another copy settled it meanwhile
            const bool replaced = *digest == LinesDigest(lines) && QFile::exists(prepared);
            const LoanResult settled =
                replaced ? TakeContentOf(prepared, Intent::Cleared) : DropRestoreIntent();
            if (settled.ok())
                RemovePrepared(prepared);
            return IoResult{};
        });
    // A catalogue missing or too large to read is no backup's.
    if (taken.code == EInOutError::fileNotFound || taken.code == EInOutError::fileTooLarge) {
        if (DropRestoreIntent().ok())
            RemovePrepared(prepared);
    }
}

LoanResult LoanBook::RestoreBackup(const QString& stamp)
{
    const bool damaged = state().problem == LoanProblem::Damaged;
    if (LoanResult writable = Writable(); !writable.ok() && !damaged)
        return writable;
    BackupSet chosen;
    for (const BackupSet& set : ListBackups()) {
        if (set.stamp == stamp)
            chosen = set;
    }
    if (chosen.stamp.isEmpty())
        return {LoanProblem::NoSuchBackup, stamp};

    // Read before the current files are backed up: that backup may prune the
    // one chosen.
    std::string catalogue;
    if (!chosen.catalogueFile.isEmpty()) {
        if (const int code = fileio::ReadWhole(QFile::encodeName(chosen.catalogueFile).toStdString(),
                                               kCatalogueSizeLimit, catalogue);
            code != 0) {
            if (code == EInOutError::fileNotFound)
                return {LoanProblem::NoSuchBackup, chosen.catalogueFile};
            return {LoanProblem::RestoreFailed,
                    chosen.catalogueFile + QStringLiteral(": ") + IoFailureText(code)};
        }
    }
    if (damaged) {
        if (chosen.loanBookFile.isEmpty())
            return {LoanProblem::NoSuchBackup, stamp};
        const QString loanBookCopy = connection_.path() + QStringLiteral(".backup");
        QFile::remove(loanBookCopy);
        if (!QFile::copy(chosen.loanBookFile, loanBookCopy)) {
            QFile::remove(loanBookCopy);
            return {LoanProblem::RestoreFailed, CopyFailureText(chosen.loanBookFile, loanBookCopy)};
        }
        return RestoreOverDamaged(loanBookCopy, chosen.catalogueFile.isEmpty() ? nullptr : &catalogue);
    }

    const QString prepared = PreparedPath(connection_.path());
    if (!chosen.loanBookFile.isEmpty()) {
        if (LoanResult ready = PrepareCopy(chosen.loanBookFile, prepared); !ready.ok())
            return ready;
    }
    if (LoanResult kept = BackUpOrKeepBeside(); !kept.ok()) {
        RemovePrepared(prepared);
        return kept;
    }
    if (chosen.loanBookFile.isEmpty())
        return PutCatalogueBack(catalogue);
    if (chosen.catalogueFile.isEmpty()) {
        LoanResult taken = TakeContentOf(prepared, Intent::None);
        RemovePrepared(prepared);
        return taken;
    }

    // Both files: the intent first, under database.db's lock, then the file,
    // then the loan book's content with the intent cleared.
    LoanResult recorded;
    const int replaced = ReplaceFileBytes(kCatalogueFileName, catalogue, [&] {
        recorded = RecordRestoreIntent(LinesDigest(SplitLines(
            DecodeCp1251(QByteArrayView(catalogue.data(), static_cast<qsizetype>(catalogue.size()))))));
        if (!recorded.ok())
            return -1;
        step(ChangeStep::IntentRecorded);
        return 0;
    });
    if (replaced != 0) {
        if (recorded.ok())
            DropRestoreIntent();
        RemovePrepared(prepared);
        return recorded.ok() ? LoanResult{LoanProblem::CatalogueUnchanged, IoFailureText(replaced)}
                             : recorded;
    }
    step(ChangeStep::CatalogueChanged);
    // When this fails the intent stays with the prepared copy, and the next
    // opening or reconcile takes the content.
    LoanResult taken = TakeContentOf(prepared, Intent::Cleared);
    if (!taken.ok())
        return taken;
    RemovePrepared(prepared);
    step(ChangeStep::Finished);
    return {};
}

// The damaged file goes into backup/ under a name of its own, the copy of
// the backup's loan book takes its place (a rename, so the file is whole or
// absent), then database.db is replaced as by any restore.
LoanResult LoanBook::RestoreOverDamaged(const QString& loanBookCopy, const std::string* catalogue)
{
    if (LoanResult backedUp = BackUpFiles(now(), {}); !backedUp.ok()) {
        QFile::remove(loanBookCopy);
        return backedUp;
    }
    const QString aside = QStringLiteral("%1/damaged-loans-%2.sqlite")
                              .arg(kBackupFolderName, now().toString(kBackupStampFormat));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString name = connection_.path() + QLatin1StringView(suffix);
        if (QFile::exists(name) && !QFile::rename(name, aside + QLatin1StringView(suffix))) {
            QFile::remove(loanBookCopy);
            return {LoanProblem::CannotOpen, name};
        }
    }
    if (!QFile::rename(loanBookCopy, connection_.path())) {
        QFile::remove(loanBookCopy);
        return {LoanProblem::CannotOpen, connection_.path()};
    }
    return catalogue ? PutCatalogueBack(*catalogue) : LoanResult();
}

} // namespace kodrel
