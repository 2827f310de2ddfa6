// The folder of backups under attack: files that are not the program's,
// leftovers of backups cut short, copies of the program backing up at once,
// a clock that was once far ahead; and restores cut short or refused.
#include "loan_fixture.h"
#include "loans/backups.h"
#include "support/child_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <csignal>
#include <sys/stat.h>
#include <utime.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

class BackupFolder : public LoanBookTest {
protected:
    static QString In(const QString& name) { return kBackupFolderName + u'/' + name; }
    static QStringList StampsListed()
    {
        QStringList stamps;
        for (const BackupSet& set : ListBackups())
            stamps.append(set.stamp);
        return stamps;
    }
    // The file's time of last change set to `when`.
    static void Age(const QString& path, const QDateTime& when)
    {
        const utimbuf times{when.toSecsSinceEpoch(), when.toSecsSinceEpoch()};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }
};

// Files of other names, or of the program's names but not regular files, are
// never listed, counted or pruned: only the program's own copies go.
TEST_F(BackupFolder, OnlyTheProgramsOwnCopiesAreCountedAndPruned)
{
    WriteCatalogue({kA});
    ASSERT_TRUE(QDir().mkdir(kBackupFolderName));
    const QStringList foreign = {"loans-2019.sqlite", "database-1999-01-01.db", "database-копия.db",
                                 "database-2026-05-01_12-00-00-000.db.bak", "notes.txt"};
    for (const QString& name : foreign)
        WriteBytes(In(name), "theirs");
    const QDateTime longAgo(QDate(2000, 1, 1), QTime(0, 0));
    for (const QString& name : foreign)
        Age(In(name), longAgo);
    WriteBytes("elsewhere.db", "theirs");
    ASSERT_TRUE(QFile::link(QDir::current().absoluteFilePath("elsewhere.db"),
                            In("database-2000-01-01_00-00-00-000.db")));
    ASSERT_TRUE(QDir().mkdir(In("loans-2000-01-01_00-00-00-000.sqlite")));

    EXPECT_TRUE(ListBackups().isEmpty());
    LoanBook book(Options());
    for (int n = 0; n < kBackupsKept + 2; ++n)
        ASSERT_EQ(book.BackUp(), LoanResult());

    const QList<BackupSet> sets = ListBackups();
    ASSERT_EQ(sets.size(), kBackupsKept);
    for (const BackupSet& set : sets) {
        EXPECT_FALSE(set.catalogueFile.isEmpty());
        EXPECT_FALSE(set.loanBookFile.isEmpty());
    }
    for (const QString& name : foreign)
        EXPECT_EQ(ReadBytes(In(name)), "theirs") << name.toStdString();
    EXPECT_TRUE(QFileInfo(In("database-2000-01-01_00-00-00-000.db")).isSymLink());
    EXPECT_TRUE(QFileInfo(In("loans-2000-01-01_00-00-00-000.sqlite")).isDir());
    EXPECT_EQ(ReadBytes("elsewhere.db"), "theirs");
}

// backup/ as a link to a folder (or a file where the folder should be): no
// backup goes there and nothing there is touched, so no change is made.
TEST_F(BackupFolder, ABackupFolderThatIsNotARealFolderIsRefused)
{
    WriteCatalogue({kA, kB});
    const QByteArray catalogue = ReadBytes(kCatalogueFileName);
    ASSERT_TRUE(QDir().mkdir("elsewhere"));
    WriteBytes("elsewhere/database-2026-04-01_12-00-00-000.db", "theirs");
    WriteBytes("elsewhere/loans-2019.sqlite", "theirs");
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "a file");
        QFile::remove(kBackupFolderName);
        if (link)
            ASSERT_TRUE(QFile::link(QDir::current().absoluteFilePath("elsewhere"), kBackupFolderName));
        else
            WriteBytes(kBackupFolderName, "a file");
        LoanBook book(Options());
        ASSERT_EQ(book.Reconcile(), LoanResult());
        const LoanRow lent = RowOf(Out(book), kA);
        const LoanResult refused = book.Return(lent.id);
        EXPECT_EQ(refused.problem, LoanProblem::BackupFailed);
        EXPECT_TRUE(refused.text().contains("backup")) << refused.text().toStdString();
        EXPECT_EQ(ReadBytes(kCatalogueFileName), catalogue);
        EXPECT_EQ(Out(book).size(), 2);
        EXPECT_TRUE(ListBackups().isEmpty());
    }
    EXPECT_EQ(QDir("elsewhere").entryList(QDir::Files).size(), 2);
}

// What a backup killed midway leaves goes at the next backup: the program's
// own leftovers only.
TEST_F(BackupFolder, TheNextBackupClearsWhatAKilledOneLeft)
{
    WriteCatalogue({kA});
    ASSERT_TRUE(QDir().mkdir(kBackupFolderName));
    const QStringList leftovers = {"loans-2026-04-01_10-00-00-000.sqlite.part",
                                   "loans-2026-04-01_10-00-00-000.sqlite.part-journal",
                                   ".database-2026-04-01_10-00-00-000.db.0a1b2c3d.tmp"};
    const QStringList foreign = {"loans-2019.sqlite.part", "x.part", ".database-копия.db.0a1b2c3d.tmp",
                                 ".database-2026-04-01_10-00-00-000.db.tmp"};
    for (const QString& name : leftovers + foreign)
        WriteBytes(In(name), QByteArray(4096, 'x'));

    // A real one: a backup killed while the loan book is copied.
    const int ended = RunInChild([this] {
        BackUpFiles(clock, [](const QString& path) {
            WriteBytes(path, "half a copy");
            std::raise(SIGKILL);
            return LoanResult();
        });
        return 0;
    });
    ASSERT_EQ(ended, -1);
    ASSERT_EQ(QDir(kBackupFolderName).entryList({"loans-2026-05-01_*.part"}, QDir::Files).size(), 1);

    LoanBook book(Options());
    ASSERT_EQ(book.BackUp(), LoanResult());
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFile::exists(In(name))) << name.toStdString();
    for (const QString& name : foreign)
        EXPECT_TRUE(QFile::exists(In(name))) << name.toStdString();
    EXPECT_EQ(QDir(kBackupFolderName).entryList({"loans-*.sqlite.part"}, QDir::Files).size(), 1)
        << "only the foreign one";
    // The catalogue's copy the killed one made first is whole: it stays.
    ASSERT_EQ(ListBackups().size(), 2);
    EXPECT_FALSE(ListBackups().back().loanBookFile.isEmpty());
}

// Copies of the program backing up at the very same moment each get a
// backup of their own, whole.
TEST_F(BackupFolder, CopiesBackingUpAtOnceNeverShareAName)
{
    WriteCatalogue({kA, kB});
    {
        LoanBook(Options()).Reconcile();
    }
    constexpr int kCopies = 3;
    constexpr int kEach = 3;
    QList<pid_t> copies;
    for (int copy = 0; copy < kCopies; ++copy) {
        copies.append(StartChild([this] {
            LoanBook book(Options());
            for (int n = 0; n < kEach; ++n) {
                if (!book.BackUp().ok())
                    return 1;
            }
            return 0;
        }));
    }
    for (const pid_t copy : copies)
        EXPECT_EQ(WaitForChild(copy), 0);
    const QList<BackupSet> sets = ListBackups();
    ASSERT_EQ(sets.size(), kCopies * kEach);
    for (const BackupSet& set : sets) {
        EXPECT_EQ(ReadBytes(set.catalogueFile), ReadBytes(kCatalogueFileName));
        LoanBookOptions options = Options();
        options.path = set.loanBookFile;
        LoanBook copy(options);
        EXPECT_EQ(copy.state(), LoanResult()) << set.stamp.toStdString();
    }
}

// One backup made with the clock far ahead names no later one: they are
// named by the time then, and a file's time in the future counts as not yet
// valid, so that backup is the oldest, the first to go.
TEST_F(BackupFolder, ABackupFromAClockFarAheadNeitherNamesNorOutlivesTheLaterOnes)
{
    WriteCatalogue({kA});
    LoanBook book(Options());
    const QDateTime real = clock;
    clock = QDateTime(QDate(2099, 1, 1), QTime(12, 0));
    ASSERT_EQ(book.BackUp(), LoanResult());
    const BackupSet ahead = ListBackups().back();
    for (const QString& path : {ahead.catalogueFile, ahead.loanBookFile})
        Age(path, clock);
    clock = real;
    ASSERT_EQ(book.BackUp(), LoanResult());
    EXPECT_EQ(StampsListed(), QStringList({ahead.stamp, "2026-05-01_12-00-00-000"}));
    for (int n = 2; n < kBackupsKept; ++n)
        ASSERT_EQ(book.BackUp(), LoanResult());
    ASSERT_EQ(StampsListed().size(), kBackupsKept);
    EXPECT_EQ(StampsListed().front(), ahead.stamp);
    ASSERT_EQ(book.BackUp(), LoanResult());
    EXPECT_FALSE(StampsListed().contains(ahead.stamp)) << "pruned as the oldest";
    EXPECT_EQ(StampsListed().size(), kBackupsKept);
    EXPECT_EQ(StampsListed().back(), "2026-05-01_12-00-00-009");
}

class Restore : public LoanBookTest {
protected:
    // database.db and the loan book with A and B out, backed up; then A
    // returned. The stamp of the backup with both out.
    QString BackupWithBothOutThenAReturned()
    {
        const auto book = BookWith({kA, kB});
        EXPECT_EQ(book->BackUp(), LoanResult());
        const QString stamp = NewestBackup().stamp;
        clock = clock.addSecs(1);
        EXPECT_EQ(book->Return(RowOf(Out(*book), kA).id), LoanResult());
        return stamp;
    }
    // Both files as that backup had them, or both as they were after the return.
    void ExpectBothRestored(bool restored)
    {
        LoanBook book(Options());
        ASSERT_EQ(book.state(), LoanResult());
        EXPECT_EQ(CatalogueRecords(), restored ? QStringList({kA, kB}) : QStringList{kB});
        EXPECT_EQ(LinesOf(Out(book)), restored ? Sorted({kA, kB}) : QStringList{kB});
        EXPECT_EQ(LinesOf(Returned(book)), restored ? QStringList() : QStringList{kA});
    }
};

// A restore ended at any step leaves both files as the backup had them, or
// both as they were: the next opening finishes or drops it.
TEST_F(Restore, EndedAtAnyStepItLeavesBothFilesRestoredOrNeither)
{
    const struct {
        ChangeStep killedAfter;
        bool restored;
    } cases[] = {
        {ChangeStep::IntentRecorded, false},
        {ChangeStep::CatalogueChanged, true},
        {ChangeStep::Finished, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.killedAfter));
        RemoveLoanBook();
        QDir(kBackupFolderName).removeRecursively();
        const QString stamp = BackupWithBothOutThenAReturned();
        const int ended = RunInChild([&] {
            LoanBook book(Options());
            book.setStepObserver([&](ChangeStep reached) {
                if (reached == c.killedAfter)
                    std::raise(SIGKILL);
            });
            book.RestoreBackup(stamp);
            return 0;
        });
        ASSERT_EQ(ended, -1); // killed
        ExpectBothRestored(c.restored);
        EXPECT_FALSE(SqlValue("SELECT value FROM settings WHERE key = 'restore_under_way'").isValid());
        EXPECT_FALSE(QFile::exists(kLoanBookFileName + ".restoring"));
    }
}

// A copy of the program that is open already finishes a restore another
// copy left half done at its next reconcile, before it matches any loan.
TEST_F(Restore, AReconcileFinishesARestoreCutShortFirst)
{
    const QString stamp = BackupWithBothOutThenAReturned();
    LoanBook open(Options());
    const int ended = RunInChild([&] {
        LoanBook book(Options());
        book.setStepObserver([](ChangeStep reached) {
            if (reached == ChangeStep::CatalogueChanged)
                std::raise(SIGKILL);
        });
        book.RestoreBackup(stamp);
        return 0;
    });
    ASSERT_EQ(ended, -1);
    ASSERT_EQ(open.Reconcile(), LoanResult());
    EXPECT_EQ(LinesOf(Out(open)), Sorted({kA, kB}));
    EXPECT_TRUE(Returned(open).isEmpty());
}

// A backup that cannot be copied and opened (here under the file-size
// limit, as on a full disk) is no missing backup: the message says what
// failed, in Russian words, and neither file changes.
TEST_F(Restore, ACopyThatCannotBeMadeIsNamedAndNothingChanges)
{
    const QString stamp = BackupWithBothOutThenAReturned();
    const QByteArray catalogue = ReadBytes(kCatalogueFileName);
    // Room for the loan book's own files (its shared memory takes 32 KB),
    // not for the backup's loan book.
    const qint64 room = QFileInfo(ListBackups().front().loanBookFile).size() - 1;
    ASSERT_GT(room, 32 * 1024);
    EXPECT_EQ(RunWithFileSizeLimit(static_cast<rlim_t>(room),
                                   [&] {
                                       LoanBook book(Options());
                                       const LoanResult restored = book.RestoreBackup(stamp);
                                       WriteBytes("restored.txt", restored.text().toUtf8());
                                       return static_cast<int>(restored.problem);
                                   }),
              static_cast<int>(LoanProblem::RestoreFailed));
    const QString said = QString::fromUtf8(ReadBytes("restored.txt"));
    EXPECT_TRUE(said.startsWith(QStringLiteral("Резервная копия не восстановлена (файл ")))
        << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("). База и журнал выдачи остались как были.")))
        << said.toStdString();
    QString words = said;
    words.remove(QRegularExpression(QStringLiteral("[\\w./-]+\\.(sqlite|restoring|db)\\b")));
    EXPECT_FALSE(words.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3}")))) << said.toStdString();
    EXPECT_EQ(ReadBytes(kCatalogueFileName), catalogue);
    ExpectBothRestored(false);
    EXPECT_FALSE(QFile::exists(kLoanBookFileName + ".restoring"));
}

// A database.db too large to be backed up is no reason to refuse the
// restore that mends it: the current files are kept beside, under names of
// their own, and the restore goes on.
TEST_F(Restore, FilesThatCannotBeBackedUpAreKeptBesideAndTheRestoreGoesOn)
{
    const QString stamp = BackupWithBothOutThenAReturned();
    {
        QFile catalogue(kCatalogueFileName);
        ASSERT_TRUE(catalogue.open(QIODevice::Append));
        ASSERT_TRUE(catalogue.resize(kCatalogueSizeLimit + 1));
    }
    const QStringList backupsBefore = QDir(kBackupFolderName).entryList(QDir::Files);
    {
        LoanBook book(Options());
        ASSERT_EQ(book.RestoreBackup(stamp), LoanResult());
    }
    ExpectBothRestored(true);
    EXPECT_EQ(QDir(kBackupFolderName).entryList(QDir::Files), backupsBefore);
    const QStringList kept =
        QDir().entryList({"database-before-restore-*.db", "loans-before-restore-*.sqlite"}, QDir::Files);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(QFileInfo(kept[0]).size(), kCatalogueSizeLimit + 1);
    LoanBookOptions options = Options();
    options.path = kept[1];
    LoanBook before(options);
    EXPECT_EQ(LinesOf(Returned(before)), QStringList{kA});
}

} // namespace
