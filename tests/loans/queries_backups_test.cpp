// What the loan book's window will show, and the backups kept before changes.
#include "loan_fixture.h"
#include "loans/backups.h"
#include "loans/catalogue_hooks.h"

#include <QDir>
#include <QFile>

using namespace kodrel;
using namespace kodrel::test;

namespace {

// The loans here are driven by the fixture's clock and by rewriting database.db: WriteCatalogue
// changes the file behind the book's back, and the next Reconcile turns the difference into opened
// or returned loans.
class Queries : public LoanBookTest {};

TEST_F(Queries, LoansOutHistoryAndPeopleCarryTheirDatesAndCounts)
{
    const QDateTime start = clock;
    WriteCatalogue({kA, kB, kAnyasDvd});
    LoanBook book(Options());
    // Reconcile opens loans for records it merely finds, so they have no lending time; StampStored
    // afterwards gives B and the DVD theirs from the clock. A is never stamped, which is why its
    // lentAt and daysOut are empty in the history below.
    ASSERT_EQ(book.Reconcile(), LoanResult()); // all of unknown date
    ASSERT_EQ(book.StampStored(kB), LoanResult());
    // The hour matters: from 23:00 on the 3rd to noon on the 11th is 7 days and 13 hours, so
    // counting whole 24-hour spans would give 7 where the calendar gives 8.
    clock = start.addDays(2).addSecs(11 * 3600); // late on the third of May
    ASSERT_EQ(book.StampStored(kAnyasDvd), LoanResult());
    WriteCatalogue({kB, kAnyasDvd});
    clock = start.addDays(7);
    ASSERT_EQ(book.Reconcile(), LoanResult()); // A came back
    // The clock has not moved since the reconcile, so A and B share one return time and the
    // history has to break the tie; B, dealt with last, is expected first.
    ASSERT_EQ(book.Return(RowOf(Out(book), kB).id), LoanResult());
    clock = start.addDays(10);

    const QList<LoanRow> out = Out(book);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].record, LoanRecord({"Диск В", "3 мая", "Аня", "DVD"}));
    EXPECT_EQ(out[0].lentAt, start.addDays(2).addSecs(11 * 3600));
    EXPECT_EQ(out[0].daysOut, 8); // calendar days: from the 3rd to the 11th
    EXPECT_FALSE(out[0].returnedAt.has_value());
    EXPECT_EQ(out[0].dueOn, QDate(2026, 5, 17)); // 14 days from the day of lending
    // The 11th is before the due date of the 17th, so there is no overdue count at all, rather
    // than a zero or negative one.
    EXPECT_FALSE(out[0].daysOverdue.has_value());

    const QList<LoanRow> history = Returned(book); // latest return first, both on day 7
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0].record.line(), kB);
    EXPECT_EQ(history[0].lentAt, start);
    EXPECT_EQ(history[0].returnedAt, start.addDays(7));
    EXPECT_EQ(history[0].daysOut, 7);
    EXPECT_EQ(history[1].record.line(), kA);
    EXPECT_FALSE(history[1].lentAt.has_value());
    EXPECT_FALSE(history[1].daysOut.has_value());

    QList<PersonRow> people;
    ASSERT_EQ(book.People(people), LoanResult());
    ASSERT_EQ(people.size(), 2);
    EXPECT_EQ(people[0].name, "Аня");
    // The DVD is still out and A has come back: 1 out now, 2 in all. Boря's single loan is
    // returned, yet he stays in the list with 0 out.
    EXPECT_EQ(people[0].outNow, 1);
    EXPECT_EQ(people[0].borrowedInAll, 2);
    EXPECT_EQ(people[1].name, "Боря");
    EXPECT_EQ(people[1].outNow, 0);
    EXPECT_EQ(people[1].borrowedInAll, 1);
}

TEST_F(Queries, ANoteStaysInTheLoanBookAlone)
{
    WriteCatalogue({kA});
    const QByteArray catalogue = ReadBytes(kCatalogueFileName);
    LoanBook book(Options());
    ASSERT_EQ(book.Reconcile(), LoanResult());
    const qint64 a = Out(book)[0].id;
    // The note holds a colon and a line break on purpose: these separate fields and records in
    // database.db, so a note leaking into the catalogue would corrupt it. The byte comparison
    // below rules that out.
    ASSERT_EQ(book.SetNote(a, QStringLiteral("обещал вернуть: к пятнице\nс коробкой")), LoanResult());
    EXPECT_EQ(Out(book)[0].note, QStringLiteral("обещал вернуть: к пятнице\nс коробкой"));
    EXPECT_EQ(ReadBytes(kCatalogueFileName), catalogue);
    EXPECT_EQ(book.SetNote(a + 100, "x").problem, LoanProblem::NoSuchLoan);
}

// The history read a page at a time: every return once, in the order of the
// whole list, also where several came back in one second.
TEST_F(Queries, TheHistoryReadInPagesIsTheWholeHistoryInOrder)
{
    QStringList records;
    // Numbers divisible by 3 (0, 3, 6, 9) go to Боря, the other six to Аня; the last check relies
    // on this split.
    for (int i = 0; i < 10; ++i)
        records.append(QStringLiteral("Диск %1:мая:%2:CD").arg(i).arg(i % 3 ? "Аня" : "Боря"));
    WriteCatalogue(records);
    LoanBook book(Options());
    ASSERT_EQ(book.Reconcile(), LoanResult());
    clock = clock.addDays(1);
    WriteCatalogue(records.mid(7)); // seven come back in one second
    ASSERT_EQ(book.Reconcile(), LoanResult());
    clock = clock.addDays(1);
    WriteCatalogue({});
    ASSERT_EQ(book.Reconcile(), LoanResult());
    const QList<LoanRow> whole = Returned(book);
    ASSERT_EQ(whole.size(), 10);

    // The newest three returns come first, then seven sharing one second. Size 3 splits that tie
    // between pages and size 7 starts a page inside it, so a cursor comparing times alone would
    // skip or repeat rows. Size 10 ends exactly on a full page, and 11 exceeds the list.
    for (const int pageSize : {1, 3, 7, 10, 11}) {
        QList<qint64> paged;
        QList<LoanRow> page;
        const LoanRow* after = nullptr;
        QList<LoanRow> previous;
        do {
            ASSERT_EQ(book.ReturnedLoansAfter(after, pageSize, page), LoanResult());
            ASSERT_LE(page.size(), pageSize);
            for (const LoanRow& row : page)
                paged.append(row.id);
            // The cursor must point into this copy, not into page, because the next call fills
            // page while it still reads the row behind the pointer.
            previous = page;
            // A full page cannot tell whether more follows, so sizes 1 and 10 fetch one extra,
            // empty page; last() must not be called on that one.
            after = previous.isEmpty() ? nullptr : &previous.last();
        } while (page.size() == pageSize);
        QList<qint64> expected;
        for (const LoanRow& row : whole)
            expected.append(row.id);
        EXPECT_EQ(paged, expected) << "pages of " << pageSize;
    }

    // A borrower's loans: out first in the order they were opened, then the
    // returned ones, latest return first.
    WriteCatalogue({records[1], records[2]});
    // Both records have the same text as loans already returned. They open new loans instead of
    // reviving the old ones, so Диск 1 and Диск 2 appear twice in Аня's list: 2 out plus 6
    // returned.
    ASSERT_EQ(book.Reconcile(), LoanResult());
    QList<PersonRow> people;
    ASSERT_EQ(book.People(people), LoanResult());
    ASSERT_EQ(people[0].name, "Аня");
    QList<LoanRow> anyas;
    ASSERT_EQ(book.LoansOf(people[0].id, anyas), LoanResult());
    QStringList seen;
    for (const LoanRow& row : anyas)
        seen.append(row.record.title +
                    (row.returnedAt ? QStringLiteral(" returned") : QStringLiteral(" out")));
    EXPECT_EQ(seen,
              QStringList({"Диск 1 out", "Диск 2 out", "Диск 8 returned", "Диск 7 returned",
                           "Диск 5 returned", "Диск 4 returned", "Диск 2 returned", "Диск 1 returned"}));
}

class Backups : public LoanBookTest {};

TEST_F(Backups, AReturnKeepsCopiesOfBothFilesAsTheyWereBeforeIt)
{
    WriteCatalogue({kA, kB});
    const QByteArray catalogue = ReadBytes(kCatalogueFileName);
    {
        // The inner scope closes the book before its backup is examined.
        LoanBook book(Options());
        ASSERT_EQ(book.Reconcile(), LoanResult());
        ASSERT_EQ(book.Return(RowOf(Out(book), kA).id), LoanResult());
    }
    const QList<BackupSet> sets = ListBackups();
    // One set proves that the return made a backup and the reconcile before it did not.
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets[0].stamp, "2026-05-01_12-00-00-000");
    EXPECT_EQ(ReadBytes(sets[0].catalogueFile), catalogue);
    LoanBookOptions copy = Options();
    // The copy is opened as a loan book in its own right; A still being out there shows it was
    // taken before the return was recorded.
    copy.path = sets[0].loanBookFile;
    LoanBook before(copy);
    ASSERT_TRUE(before.state().ok());
    EXPECT_EQ(LinesOf(Out(before)), Sorted({kA, kB}));
}

TEST_F(Backups, TheNewestTenOfEachAreKept)
{
    WriteCatalogue({kA});
    LoanBook book(Options());
    for (int n = 0; n < 12; ++n) {
        // A new title per round ties a copy to its backup: round n gets the stamp ending in n
        // milliseconds, so of 000 to 011 the two oldest go and 002 to 011 stay.
        WriteCatalogue({QStringLiteral("Диск %1:1 мая:Аня:CD").arg(n)});
        ASSERT_EQ(book.BackUp(), LoanResult()); // the clock stands still: the stamps step on by a millisecond
    }
    const QList<BackupSet> sets = ListBackups();
    ASSERT_EQ(sets.size(), kBackupsKept);
    EXPECT_EQ(sets.front().stamp, "2026-05-01_12-00-00-002");
    EXPECT_EQ(sets.back().stamp, "2026-05-01_12-00-00-011");
    EXPECT_EQ(DecodeCp1251(ReadBytes(sets.back().catalogueFile)), QStringLiteral("\r\nДиск 11:1 мая:Аня:CD"));
    // Counting the files as well shows that pruning removes both halves of an old set and leaves
    // no stray file behind.
    EXPECT_EQ(QDir(kBackupFolderName).entryList(QDir::Files).size(), 2 * kBackupsKept);
}

TEST_F(Backups, RestoringPutsBothFilesBackAndKeepsTheCurrentOnesFirst)
{
    const auto opened = BookWith({kA, kB});
    LoanBook& book = *opened;
    // The note is set before the return that makes the backup, so it has to reappear after the
    // restore.
    ASSERT_EQ(book.SetNote(RowOf(Out(book), kA).id, "note"), LoanResult());
    const QByteArray catalogue = ReadBytes(kCatalogueFileName);
    clock = clock.addSecs(1);
    ASSERT_EQ(book.Return(RowOf(Out(book), kA).id), LoanResult()); // backs up {A, B}
    const QString stamp = NewestBackup().stamp;
    clock = clock.addSecs(1);
    // Storing writes the line to database.db and stamping enters the loan in the book. Both files
    // now differ from the backup, so the restore has to replace the two together.
    ASSERT_TRUE(StoreRecord(kAnyasDvd).outcome == StoreOutcome::Stored);
    ASSERT_EQ(book.StampStored(kAnyasDvd), LoanResult());
    const QByteArray current = ReadBytes(kCatalogueFileName);

    clock = clock.addSecs(1);
    ASSERT_EQ(book.RestoreBackup(stamp), LoanResult());
    EXPECT_EQ(ReadBytes(kCatalogueFileName), catalogue);
    const QList<LoanRow> out = Out(book);
    EXPECT_EQ(LinesOf(out), Sorted({kA, kB}));
    EXPECT_EQ(RowOf(out, kA).note, "note");
    EXPECT_TRUE(Returned(book).isEmpty());
    std::optional<UndoStep> step;
    ASSERT_EQ(book.LastUndo(step), LoanResult());
    // The return made before the restore must not remain undoable, since the restored book has A
    // still out.
    EXPECT_FALSE(step.has_value());

    // The state before the restore is the newest backup now.
    const BackupSet newest = NewestBackup();
    EXPECT_EQ(ReadBytes(newest.catalogueFile), current);
    EXPECT_EQ(book.RestoreBackup("1999-01-01_00-00-00-000").problem, LoanProblem::NoSuchBackup);
}

// The hook before `nodb` and the conversion backs up database.db also when
// the loan book itself is unusable.
// A damaged loan book is mended by restoring a backup: the damaged file is
// kept aside in backup/, never deleted.
TEST_F(Backups, ADamagedLoanBookIsRestoredAndKeptAside)
{
    WriteCatalogue({kA, kB});
    QString stamp;
    {
        LoanBook book(Options());
        ASSERT_EQ(book.Reconcile(), LoanResult());
        ASSERT_EQ(book.BackUp(), LoanResult());
        stamp = NewestBackup().stamp;
    }
    const QByteArray catalogue = ReadBytes(kCatalogueFileName);
    // The catalogue now differs from the backed-up one, so the checks below can tell the restored
    // file from the one saved just before the restore.
    WriteCatalogue({kAnyasDvd});
    // SQLite keeps recent changes in these companion files and may replay a leftover log on
    // opening; without them the garbage is all the book has to read.
    for (const char* suffix : {"-wal", "-shm"})
        QFile::remove(kLoanBookFileName + suffix);
    const QByteArray garbage(8192, 'x');
    WriteBytes(kLoanBookFileName, garbage);

    clock = clock.addSecs(1);
    {
        LoanBook damaged(Options());
        // Opening a damaged file still yields an object: the problem is reported through state(),
        // and RestoreBackup remains usable on it.
        ASSERT_EQ(damaged.state().problem, LoanProblem::Damaged);
        EXPECT_EQ(damaged.RestoreBackup("1999-01-01_00-00-00-000").problem, LoanProblem::NoSuchBackup);
        EXPECT_EQ(ReadBytes(kLoanBookFileName), garbage) << "a refused restore leaves the file as it was";
        ASSERT_EQ(damaged.RestoreBackup(stamp), LoanResult());
    }
    EXPECT_EQ(ReadBytes(kCatalogueFileName), catalogue);
    LoanBook book(Options());
    ASSERT_EQ(book.state(), LoanResult());
    EXPECT_EQ(LinesOf(Out(book)), Sorted({kA, kB}));
    const QStringList aside = QDir(kBackupFolderName).entryList({"damaged-loans-*.sqlite"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadBytes(kBackupFolderName + "/" + aside[0]), garbage);
    EXPECT_EQ(ReadBytes(NewestBackup().catalogueFile), EncodeCp1251("\r\n" + kAnyasDvd))
        << "the catalogue as it was before the restore is backed up first";
}

TEST_F(Backups, TheCatalogueIsBackedUpEvenWithADamagedLoanBook)
{
    WriteCatalogue({kA});
    WriteBytes(kLoanBookFileName, QByteArray(4096, 'x'));
    // The hook is called with no LoanBook open in the test, and it must neither fail on the
    // damaged file nor replace it. The set it makes has a catalogue copy and an empty loan book
    // path, so code reading sets has to allow for a missing half.
    BackUpBeforeCatalogueChange();
    const QList<BackupSet> sets = ListBackups();
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(ReadBytes(sets[0].catalogueFile), ReadBytes(kCatalogueFileName));
    EXPECT_TRUE(sets[0].loanBookFile.isEmpty());
    EXPECT_EQ(ReadBytes(kLoanBookFileName), QByteArray(4096, 'x'));
}

} // namespace
