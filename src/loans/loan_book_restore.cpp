// The loan book's backups and their restore: the copy of the loan book a
// backup keeps, and a backup's files put back in place.
#include "catalogue/catalogue.h"
#include "loans/backups.h"
#include "loans/loan_book.h"
#include "loans/loan_sql.h"
#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>

namespace kodrel {

namespace {

// database.db replaced, atomically, by a backup's bytes.
LoanResult PutCatalogueBack(const std::string& content)
{
    if (const int code = ReplaceFileBytes(kCatalogueFileName, content); code != 0)
        return {LoanProblem::CatalogueUnchanged, QString::fromStdString(EInOutError::textFor(code))};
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

// Another loan book's content becomes this one's in one transaction, so that
// other copies of the program using the file see the old content or the new.
// The other book is brought up to this layout first (on a copy of it).
LoanResult LoanBook::TakeContentOf(const QString& otherBookPath)
{
    const QString copyPath = connection_.path() + QStringLiteral(".restoring");
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(copyPath + suffix);
    if (!QFile::copy(otherBookPath, copyPath))
        return {LoanProblem::NoSuchBackup, otherBookPath};
    const auto removeCopy = [&copyPath] {
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(copyPath + suffix);
    };
    {
        LoanBookOptions options = options_;
        options.path = copyPath;
        const LoanBook other(options);
        if (!other.state().ok()) {
            removeCopy();
            return other.state();
        }
    }
    const QSqlDatabase db = database();
    Statement attach(db, QStringLiteral("ATTACH DATABASE ? AS restored"));
    if (!attach.run({copyPath})) {
        removeCopy();
        return attach.failure();
    }
    LoanResult taken = connection_.Write([](Writing& writing) -> LoanResult {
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
    removeCopy();
    return taken;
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
            code != 0)
            return {LoanProblem::NoSuchBackup, chosen.catalogueFile};
    }
    const QString loanBookCopy = connection_.path() + QStringLiteral(".backup");
    QFile::remove(loanBookCopy);
    if (!chosen.loanBookFile.isEmpty() && !QFile::copy(chosen.loanBookFile, loanBookCopy))
        return {LoanProblem::NoSuchBackup, chosen.loanBookFile};
    if (damaged) {
        if (chosen.loanBookFile.isEmpty())
            return {LoanProblem::NoSuchBackup, stamp};
        return RestoreOverDamaged(loanBookCopy, chosen.catalogueFile.isEmpty() ? nullptr : &catalogue);
    }

    LoanResult restored = BackUp();
    if (restored.ok() && !chosen.catalogueFile.isEmpty()) {
        restored = PutCatalogueBack(catalogue);
    }
    if (restored.ok() && !chosen.loanBookFile.isEmpty())
        restored = TakeContentOf(loanBookCopy);
    QFile::remove(loanBookCopy);
    return restored;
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
