// The loan book's file: its creation and layout versions, and every way it
// can be unusable (damaged, newer, locked, read-only, a full disk, a folder
// it cannot be made in). An unusable file is reported in Russian and left as
// it is.
#include "loan_fixture.h"
#include "loans/catalogue_hooks.h"
#include "loans/loan_schema.h"
#include "support/child_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <sys/stat.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

class LoanBookFile : public LoanBookTest {};

TEST_F(LoanBookFile, AMissingFileIsCreatedAtTheCurrentVersionInWalMode)
{
    {
        LoanBook book(Options());
        ASSERT_TRUE(book.state().ok()) << book.state().text().toStdString();
        EXPECT_FALSE(book.readOnly());
        EXPECT_TRUE(Out(book).isEmpty());
    }
    EXPECT_EQ(SqlValue("PRAGMA user_version").toInt(), kLoanBookSchemaVersion);
    EXPECT_EQ(SqlValue("PRAGMA journal_mode").toString(), "wal");
}

// The read points make no loan book for a catalogue without records; the
// first record makes it.
TEST_F(LoanBookFile, TheReadPointsMakeTheFileOnlyOnceThereIsARecord)
{
    WriteBytes(kCatalogueFileName, "\r\n:::");
    ReconcileLoans();
    EXPECT_FALSE(QFile::exists(kLoanBookFileName));
    WriteCatalogue({kA});
    ReconcileLoans();
    LoanBook book(Options());
    EXPECT_EQ(LinesOf(Out(book)), QStringList{kA});
}

// A file of no content at all is a database of version 0: it is brought up
// to the current layout and used.
TEST_F(LoanBookFile, AnEmptyFileIsBroughtUpToTheCurrentVersion)
{
    WriteBytes(kLoanBookFileName, "");
    {
        LoanBook book(Options());
        ASSERT_TRUE(book.state().ok()) << book.state().text().toStdString();
        EXPECT_TRUE(book.StampStored(kA).ok());
    }
    EXPECT_EQ(SqlValue("PRAGMA user_version").toInt(), kLoanBookSchemaVersion);
    clock = clock.addDays(3);
    LoanBook book(Options());
    ASSERT_EQ(book.state(), LoanResult());
    const QList<LoanRow> out = Out(book);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].record.line(), kA);
    EXPECT_EQ(out[0].lentAt, QDateTime(QDate(2026, 5, 1), QTime(12, 0)));
    EXPECT_EQ(out[0].daysOut, 3);
}

// A file written by the first version of the loan book (made here by its own
// statements) takes the new layout in place: every loan keeps its fields and
// dates, the people are there without contacts, and new records find them.
TEST_F(LoanBookFile, AVersionOneFileKeepsItsLoansWhenBroughtUpToDate)
{
    const qint64 lent = QDateTime(QDate(2026, 4, 2), QTime(18, 30)).toSecsSinceEpoch();
    const qint64 returned = QDateTime(QDate(2026, 4, 20), QTime(9, 0)).toSecsSinceEpoch();
    WriteVersionOneLoanBook(
        kLoanBookFileName,
        {"INSERT INTO people (id, name) VALUES (1, 'Аня'), (2, 'Боря')",
         QStringLiteral("INSERT INTO loans (record_line, line_low, line_high, title, taken, person_id, kind, "
                        "lent_at, returned_at, note) VALUES "
                        "('%1', 1, 2, 'Диск А', '1 мая', 1, 'CD', %2, NULL, 'с коробкой'), "
                        "('%3', 3, 4, 'Диск Б', '2 мая', 2, 'DVD', NULL, NULL, ''), "
                        "('Старый:3 мая:Аня:CD', 5, 6, 'Старый', '3 мая', 1, 'CD', %2, %4, '')")
             .arg(kA)
             .arg(lent)
             .arg(kB)
             .arg(returned)});
    clock = QDateTime(QDate(2026, 5, 1), QTime(12, 0));
    LoanBook book(Options());
    ASSERT_EQ(book.state(), LoanResult());
    EXPECT_EQ(SqlValue("PRAGMA user_version").toInt(), kLoanBookSchemaVersion);

    const QList<LoanRow> out = Out(book);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].record.line(), kA);
    EXPECT_EQ(out[0].person, "Аня");
    EXPECT_EQ(out[0].lentAt, QDateTime::fromSecsSinceEpoch(lent));
    EXPECT_EQ(out[0].daysOut, 29);
    EXPECT_EQ(out[0].note, "с коробкой");
    EXPECT_FALSE(out[0].dueOn.has_value()); // lent before there were due dates
    EXPECT_EQ(out[1].record.line(), kB);
    EXPECT_FALSE(out[1].lentAt.has_value());
    const QList<LoanRow> history = Returned(book);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].lentAt, QDateTime::fromSecsSinceEpoch(lent));
    EXPECT_EQ(history[0].returnedAt, QDateTime::fromSecsSinceEpoch(returned));

    QList<PersonRow> people;
    ASSERT_EQ(book.People(people), LoanResult());
    ASSERT_EQ(people.size(), 2);
    EXPECT_EQ(people[0].name, "Аня");
    EXPECT_EQ(people[0].borrowedInAll, 2);
    EXPECT_TRUE(people[0].phone.isEmpty() && people[0].email.isEmpty() && people[0].note.isEmpty());

    // The layout takes what is new: a due date, a borrower's contacts, settings.
    ASSERT_EQ(book.StampStored(QStringLiteral("Новый:4 мая:Аня:CD")), LoanResult());
    ASSERT_EQ(book.SetContacts(1, "+7 900 000-00-00", "anya@example.org", ""), LoanResult());
    LoanSettings settings;
    ASSERT_EQ(book.ReadSettings(settings), LoanResult());
    EXPECT_EQ(settings, LoanSettings());
    ASSERT_EQ(book.People(people), LoanResult());
    EXPECT_EQ(people[0].borrowedInAll, 3);
    EXPECT_EQ(people[0].email, "anya@example.org");
    EXPECT_EQ(Out(book).last().dueOn, QDate(2026, 5, 15));
}

// A file named loans.sqlite that another program made is not the loan book:
// it is refused with a message and left byte for byte as it was (no table
// added, its journal mode kept). The loan book's own files carry its mark
// (SQLite's application_id); one made before the mark takes it.
TEST_F(LoanBookFile, AnotherProgramsDatabaseIsRefusedAndLeftAsItIs)
{
    const struct {
        const char* name;
        QStringList statements;
    } cases[] = {
        {"tables of its own",
         {"CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)", "INSERT INTO notes VALUES (1, 'x')"}},
        {"one table named as the loan book's", {"CREATE TABLE loans (id INTEGER PRIMARY KEY)"}},
        {"a version of its own", {"CREATE TABLE t (x)", "PRAGMA user_version = 1"}},
        {"another program's mark", {"PRAGMA application_id = 1234", "PRAGMA user_version = 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(kLoanBookFileName);
        for (const QString& sql : c.statements)
            SqlValue(sql);
        const QByteArray before = ReadBytes(kLoanBookFileName);
        ASSERT_FALSE(before.isEmpty());
        {
            LoanBook book(Options());
            EXPECT_EQ(book.state().problem, LoanProblem::ForeignFile);
            EXPECT_EQ(
                book.state().text(),
                "Журнал выдачи недоступен: файл loans.sqlite — база данных другой программы, а не журнал "
                "выдачи; программа его не трогает. Переименуйте его или перенесите в другую папку, и "
                "программа создаст свой журнал.");
            WriteCatalogue({kA});
            EXPECT_EQ(book.Reconcile().problem, LoanProblem::ForeignFile);
            EXPECT_EQ(book.StampStored(kA).problem, LoanProblem::ForeignFile);
        }
        EXPECT_EQ(ReadBytes(kLoanBookFileName), before);
        EXPECT_FALSE(QFile::exists(kLoanBookFileName + "-wal"));
    }

    // The loan book's own: a new file is marked, and so is one made before the mark.
    const qint64 kMark = 0x4B64724C;
    QFile::remove(kLoanBookFileName);
    {
        LoanBook book(Options());
        ASSERT_EQ(book.StampStored(kA), LoanResult());
    }
    EXPECT_EQ(SqlValue("PRAGMA application_id").toLongLong(), kMark);
    SqlValue("PRAGMA application_id = 0");
    {
        LoanBook book(Options());
        ASSERT_EQ(book.state(), LoanResult());
        EXPECT_EQ(Out(book).size(), 1);
    }
    EXPECT_EQ(SqlValue("PRAGMA application_id").toLongLong(), kMark);
}

// A loan book in a folder on a file system shared over a network or run in
// user space (here FUSE, through bindfs) is neither opened nor made: SQLite's
// locks are not to be trusted there. The message says so and what to do; the
// same folder reached directly works.
TEST_F(LoanBookFile, AFolderOnANetworkOrFuseFileSystemIsRefused)
{
    if (QStandardPaths::findExecutable("bindfs").isEmpty())
        GTEST_SKIP() << "bindfs is not installed";
    ASSERT_TRUE(QDir().mkdir("local") && QDir().mkdir("shared"));
    if (QProcess::execute("bindfs", {"local", "shared"}) != 0)
        GTEST_SKIP() << "FUSE cannot be mounted here";
    struct Unmount {
        ~Unmount()
        {
            for (const QString& tool : QStringList{"fusermount3", "fusermount", "umount"}) {
                const QStringList arguments =
                    tool == u"umount" ? QStringList{"shared"} : QStringList{"-u", "shared"};
                if (!QStandardPaths::findExecutable(tool).isEmpty() &&
                    QProcess::execute(tool, arguments) == 0)
                    return;
            }
            ADD_FAILURE() << "shared/ is still mounted";
        }
    } unmount;

    LoanBookOptions options = Options();
    options.path = QStringLiteral("shared/") + kLoanBookFileName;
    {
        LoanBook book(options);
        EXPECT_EQ(book.state().problem, LoanProblem::NetworkFolder);
        EXPECT_EQ(
            book.state().text(),
            "Журнал выдачи недоступен: папка программы лежит на сетевом диске или в файловой системе FUSE "
            "(FUSE), а журнал ведётся только на дисках этого компьютера: блокировки там ненадёжны, и журнал "
            "мог бы потерять записи. Запустите программу в папке на локальном диске.");
        EXPECT_EQ(book.StampStored(kA).problem, LoanProblem::NetworkFolder);
    }
    EXPECT_TRUE(QDir("local").isEmpty()) << QDir("local").entryList().join(' ').toStdString();

    options.path = QStringLiteral("local/") + kLoanBookFileName;
    LoanBook book(options);
    EXPECT_EQ(book.state(), LoanResult());
}

TEST_F(LoanBookFile, AFileOfANewerVersionIsRefusedAndNeverWritten)
{
    {
        LoanBook book(Options());
        ASSERT_EQ(book.StampStored(kA), LoanResult());
    }
    SqlValue(QStringLiteral("PRAGMA user_version = %1").arg(kLoanBookSchemaVersion + 1));
    SqlValue("PRAGMA journal_mode = DELETE"); // no -wal or -shm beside it
    const QByteArray before = ReadBytes(kLoanBookFileName);

    {
        LoanBook book(Options());
        EXPECT_EQ(book.state().problem, LoanProblem::NewerVersion);
        EXPECT_EQ(book.state().text(),
                  QStringLiteral("Журнал выдачи недоступен: файл loans.sqlite записан более новой версией "
                                 "программы (версия журнала %1, эта программа знает версии до %2). Обновите "
                                 "программу; файл оставлен как есть.")
                      .arg(kLoanBookSchemaVersion + 1)
                      .arg(kLoanBookSchemaVersion));
        WriteCatalogue({kB});
        EXPECT_EQ(book.Reconcile().problem, LoanProblem::NewerVersion);
        EXPECT_EQ(book.StampStored(kB).problem, LoanProblem::NewerVersion);
        QList<LoanRow> rows;
        EXPECT_EQ(book.LoansOut(rows).problem, LoanProblem::NewerVersion);
    }
    EXPECT_EQ(ReadBytes(kLoanBookFileName), before);
    EXPECT_FALSE(QFile::exists(kLoanBookFileName + "-wal"));
}

// A damaged file is reported as damaged, whether its first page is garbage or
// its header is fine and the rest is lost, and it is left as it is.
TEST_F(LoanBookFile, ADamagedFileIsReportedAndLeftAlone)
{
    {
        LoanBook book(Options());
        WriteCatalogue({kA, kB});
        ASSERT_EQ(book.Reconcile(), LoanResult());
    }
    SqlValue("PRAGMA journal_mode = DELETE");
    const QByteArray healthy = ReadBytes(kLoanBookFileName);
    ASSERT_GT(healthy.size(), 4096);

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"garbage", QByteArray(8192, 'x')},
        {"header of a database, pages lost", healthy.left(100) + QByteArray(healthy.size() - 100, '\xA5')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(kLoanBookFileName, c.bytes);
        {
            LoanBook book(Options());
            LoanResult result = book.state();
            if (result.ok()) {
                QList<LoanRow> rows;
                result = book.LoansOut(rows);
            }
            EXPECT_EQ(result.problem, LoanProblem::Damaged);
            EXPECT_EQ(result.text(),
                      "Журнал выдачи недоступен: файл loans.sqlite повреждён. Переименуйте или "
                      "удалите его, и программа создаст новый.");
            EXPECT_FALSE(book.Reconcile().ok());
        }
        EXPECT_EQ(ReadBytes(kLoanBookFileName), c.bytes);
    }
}

// Another copy holding the file longer than the wait: the change is refused
// as busy, and goes through once the other copy is done.
TEST_F(LoanBookFile, AFileLockedByAnotherCopyIsReportedAsBusyUntilItIsFree)
{
    {
        LoanBook created(Options());
    }
    WriteCatalogue({kA});
    const QString other = QStringLiteral("the other copy");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
        db.setDatabaseName(kLoanBookFileName);
        ASSERT_TRUE(db.open());
        QSqlQuery hold(db);
        ASSERT_TRUE(hold.exec("BEGIN IMMEDIATE"));

        LoanBook book(Options(100));
        ASSERT_EQ(book.state(), LoanResult());
        const LoanResult busy = book.Reconcile();
        EXPECT_EQ(busy.problem, LoanProblem::Busy);
        EXPECT_EQ(busy.text(), "Журнал выдачи не изменён: файл loans.sqlite занят другой копией программы. "
                               "Повторите чуть позже.");
        EXPECT_TRUE(Out(book).isEmpty()); // reading goes on meanwhile

        ASSERT_TRUE(hold.exec("ROLLBACK"));
        EXPECT_TRUE(book.Reconcile().ok());
        EXPECT_EQ(LinesOf(Out(book)), QStringList{kA});
        db.close();
    }
    QSqlDatabase::removeDatabase(other);
}

// Without any write permission bit the file is only read, also by root.
TEST_F(LoanBookFile, AReadOnlyFileIsReadButNeverWritten)
{
    WriteCatalogue({kA});
    {
        LoanBook book(Options());
        ASSERT_EQ(book.Reconcile(), LoanResult());
    }
    ASSERT_EQ(::chmod("loans.sqlite", 0444), 0);
    const QByteArray before = ReadBytes(kLoanBookFileName);

    LoanBook book(Options());
    ASSERT_TRUE(book.state().ok()) << book.state().text().toStdString();
    EXPECT_TRUE(book.readOnly());
    const QList<LoanRow> out = Out(book);
    ASSERT_EQ(out.size(), 1);

    WriteCatalogue({kB});
    const LoanResult refused = book.Reconcile();
    EXPECT_EQ(refused.problem, LoanProblem::ReadOnly);
    EXPECT_EQ(refused.text(),
              "Журнал выдачи не изменён: файл loans.sqlite защищён от записи. Разрешите запись в "
              "него, чтобы вести журнал.");
    EXPECT_EQ(book.StampStored(kB).problem, LoanProblem::ReadOnly);
    EXPECT_EQ(book.SetNote(out[0].id, "note").problem, LoanProblem::ReadOnly);
    EXPECT_EQ(book.Return(out[0].id).problem, LoanProblem::ReadOnly);
    EXPECT_EQ(ReadBytes(kLoanBookFileName), before);
    EXPECT_EQ(CatalogueRecords(), QStringList{kB}); // the return touched nothing
}

// A change that does not fit on the disk is reported and rolled back whole:
// the file stays usable with what it held.
TEST_F(LoanBookFile, AFullDiskRollsTheChangeBackAndLeavesAUsableFile)
{
    WriteCatalogue({kA});
    {
        LoanBook book(Options());
        ASSERT_EQ(book.Reconcile(), LoanResult());
    }
    QStringList many;
    for (int n = 0; n < 3000; ++n)
        many.append(QStringLiteral("Диск %1:%1 мая:Человек %1:CD").arg(n));
    WriteCatalogue(many);
    const qint64 limit = QFile(kLoanBookFileName).size() + 16 * 1024;

    const int problem = RunWithFileSizeLimit(static_cast<rlim_t>(limit), [&] {
        LoanBook book(Options());
        if (!book.state().ok())
            return 100 + static_cast<int>(book.state().problem);
        const LoanResult result = book.Reconcile();
        WriteBytes("said.txt", result.text().toUtf8());
        return static_cast<int>(result.problem);
    });
    EXPECT_TRUE(problem == static_cast<int>(LoanProblem::DiskFull) ||
                problem == static_cast<int>(LoanProblem::Failed))
        << problem;
    // In Russian words throughout: no English text of SQLite's inside.
    const QString said = QString::fromUtf8(ReadBytes("said.txt"));
    EXPECT_TRUE(said.startsWith(QStringLiteral("Журнал выдачи не изменён: "))) << said.toStdString();
    EXPECT_FALSE(QString(said).remove(kLoanBookFileName).contains(QRegularExpression("[A-Za-z]{3}")))
        << said.toStdString();

    LoanBook book(Options());
    ASSERT_TRUE(book.state().ok()) << book.state().text().toStdString();
    EXPECT_EQ(LinesOf(Out(book)), QStringList{kA});
}

// A folder the user may not write to: the file cannot be made, and says so.
TEST_F(LoanBookFile, AFileThatCannotBeCreatedIsReported)
{
    const int problem = RunAsOrdinaryUser([&] {
        LoanBook book(Options());
        return book.state().text().contains(
                   QStringLiteral("Проверьте, что папка программы доступна для записи"))
                   ? static_cast<int>(book.state().problem)
                   : 99;
    });
    EXPECT_EQ(problem, static_cast<int>(LoanProblem::CannotOpen));
    EXPECT_FALSE(QFile::exists(kLoanBookFileName));
}

// Two copies of the program in one folder, each storing records and
// following the catalogue at once: every record ends with exactly one loan
// out, stamped with its date, and neither copy was turned away.
TEST_F(LoanBookFile, TwoCopiesStoringAtOnceLoseNothing)
{
    WriteCatalogue({});
    {
        LoanBook created(Options());
    }
    const auto copy = [this](const QString& who) {
        return StartChild([this, who] {
            for (int n = 0; n < 40; ++n) {
                const QString record = QStringLiteral("Диск %1:%1 мая:%2:CD").arg(n).arg(who);
                if (StoreRecord(record).outcome != StoreOutcome::Stored)
                    return 1;
                LoanBook book(Options());
                if (!book.StampStored(record).ok())
                    return 2;
                if (!book.Reconcile().ok())
                    return 3;
            }
            return 0;
        });
    };
    const pid_t first = copy(QStringLiteral("Аня"));
    const pid_t second = copy(QStringLiteral("Боря"));
    EXPECT_EQ(WaitForChild(first), 0);
    EXPECT_EQ(WaitForChild(second), 0);

    LoanBook book(Options());
    ASSERT_EQ(book.Reconcile(), LoanResult());
    const QList<LoanRow> out = Out(book);
    EXPECT_EQ(LinesOf(out), Sorted(CatalogueRecords()));
    EXPECT_EQ(out.size(), 80);
    EXPECT_TRUE(
        std::all_of(out.begin(), out.end(), [](const LoanRow& row) { return row.lentAt.has_value(); }));
    EXPECT_TRUE(Returned(book).isEmpty());
}

} // namespace
