// The loan book following database.db: whatever path adds or removes a
// record, a record gets one loan out and a loan whose record has left is
// closed as returned, records counted as a multiset of whole lines.
#include "catalogue/conversion.h"
#include "loan_fixture.h"
#include "loans/catalogue_hooks.h"
#include "log/eventlog.h"
#include "support/child_process.h"
#include "support/doubles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>
#include <functional>

using namespace kodrel;
using namespace kodrel::test;

namespace {

class ListSelector final : public RecordSelector {
public:
    QString text() const override { return text_; }
    void setText(const QString& text) override { text_ = text; }
    void clearItems() override { items.clear(); }
    void addItem(const QString& item) override { items.append(item); }
    QStringList items;

private:
    QString text_;
};

class Reconciling : public LoanBookTest {
public:
    // A and B stored through «Записать» at the start time.
    void SetUp() override
    {
        LoanBookTest::SetUp();
        Prepare();
    }
    void Prepare()
    {
        RemoveLoanBook();
        clock = start;
        WriteCatalogue({});
        LoanBook book(Options());
        for (const QString& record : {kA, kB}) {
            ASSERT_EQ(StoreRecord(record).outcome, StoreOutcome::Stored);
            ASSERT_EQ(book.StampStored(record), LoanResult());
        }
    }
    // «Записать»: the record stored, then its loan stamped.
    void Store(const QString& record)
    {
        ASSERT_EQ(StoreRecord(record).outcome, StoreOutcome::Stored);
        LoanBook book(Options());
        ASSERT_EQ(book.StampStored(record), LoanResult());
    }
    // «Удалить» as the main window does it: the line loaded, noted, emptied
    // in the table and the table written back.
    static void Delete(const QString& record)
    {
        CatalogueTable table;
        ListSelector selector;
        ASSERT_TRUE(LoadCatalogue(table, selector).ok());
        const int number = static_cast<int>(table.loadedLines().indexOf(record)) + 1;
        ASSERT_GT(number, 0);
        NoteRecordDeleting(number, table.line(number));
        table.setLine(number, QString());
        ASSERT_TRUE(RewriteCatalogue(table).ok());
    }

    const QDateTime start = clock;
    const QDateTime later = clock.addDays(2);
};

struct PathCase {
    const char* path;
    std::function<void(Reconciling&)> change;
    QStringList out;
    QStringList returned;
    // When each loan out was lent: the start, the change's time, or unknown.
    QHash<QString, QList<std::optional<QDateTime>>> lent;
};

class ReconcilePaths : public Reconciling {
public:
    void Run(const PathCase& c)
    {
        SCOPED_TRACE(c.path);
        clock = later;
        c.change(*this);
        LoanBook book(Options());
        ASSERT_EQ(book.Reconcile(), LoanResult());
        // What a refresh of the selector does next finds nothing more to change.
        CatalogueTable table;
        ListSelector selector;
        ASSERT_TRUE(LoadCatalogueWithLoans(table, selector).ok());

        const QList<LoanRow> out = Out(book);
        EXPECT_EQ(LinesOf(out), Sorted(c.out));
        const QList<LoanRow> returned = Returned(book);
        EXPECT_EQ(LinesOf(returned), Sorted(c.returned));
        for (const LoanRow& row : returned)
            EXPECT_GE(*row.returnedAt, later) << row.record.line().toStdString();
        QHash<QString, QList<std::optional<QDateTime>>> lent;
        for (const LoanRow& row : out)
            lent[row.record.line()].append(row.lentAt);
        for (auto& dates : lent)
            std::sort(dates.begin(), dates.end());
        EXPECT_EQ(lent, c.lent);
    }
};

TEST_F(ReconcilePaths, EveryPathThatAddsOrRemovesARecordIsFollowed)
{
    const auto dated = [](const QDateTime& when) { return std::optional<QDateTime>(when); };
    const std::optional<QDateTime> unknown;
    const PathCase cases[] = {
        {"«Записать»",
         [](Reconciling& t) { t.Store(kC); },
         {kA, kB, kC},
         {},
         {{kA, {dated(start)}}, {kB, {dated(start)}}, {kC, {dated(later)}}}},
        {"«Удалить»", [](Reconciling&) { Delete(kA); }, {kB}, {kA}, {{kB, {dated(start)}}}},
        {"nodb", [](Reconciling&) { ASSERT_TRUE(EmptyCatalogue().ok()); }, {}, {kA, kB}, {}},
        {"convert",
         [](Reconciling&) {
             WriteBytes(QStringLiteral("Диск Г.cd"),
                        EncodeCp1251(QStringLiteral("Кто:Галя\r\nКогда:4 мая\r\nТип:DVD")));
             SettableClock logClock;
             EventLog log(logClock);
             ConvertCdFiles(log);
         },
         {kA, kB, QStringLiteral("Диск Г.cd:4 мая:Галя:DVD")},
         {},
         {{kA, {dated(start)}},
          {kB, {dated(start)}},
          {QStringLiteral("Диск Г.cd:4 мая:Галя:DVD"), {unknown}}}},
        // Line feeds alone, the order changed, one record twice, a line of
        // empty fields that is no record.
        {"a text editor",
         [](Reconciling&) {
             WriteBytes(kCatalogueFileName, EncodeCp1251(kC + "\n" + kB + "\n" + kC + "\n:::\n"));
         },
         {kB, kC, kC},
         {kA},
         {{kB, {dated(start)}}, {kC, {unknown, unknown}}}},
        {"a text editor doubling a record",
         [](Reconciling&) {
             WriteCatalogue({kA, kB, kA});
         },
         {kA, kA, kB},
         {},
         {{kA, {unknown, dated(start)}}, {kB, {dated(start)}}}},
        {"another copy",
         [](Reconciling& t) {
             EXPECT_EQ(RunInChild([&t] {
                           t.Store(kC);
                           return ::testing::Test::HasFailure() ? 1 : 0;
                       }),
                       0);
         },
         {kA, kB, kC},
         {},
         {{kA, {dated(start)}}, {kB, {dated(start)}}, {kC, {dated(later)}}}},
        // A record removed by hand and stored again before any reconcile: its
        // old loan was returned, the new one is lent now.
        {"removed by hand, then «Записать» again",
         [](Reconciling& t) {
             WriteCatalogue({kB});
             t.Store(kA);
         },
         {kA, kB},
         {kA},
         {{kA, {dated(later)}}, {kB, {dated(start)}}}},
    };
    for (const PathCase& c : cases) {
        Prepare();
        Run(c);
    }
}

// A second reconcile with the same lines changes nothing: every loan keeps
// its identity.
TEST_F(Reconciling, ReconcilingAgainChangesNothing)
{
    const auto opened = BookWith({kA, kB, kC, kC});
    LoanBook& book = *opened;
    QList<qint64> ids;
    for (const LoanRow& row : Out(book))
        ids.append(row.id);
    clock = later;
    ASSERT_EQ(book.Reconcile(), LoanResult());
    QList<qint64> again;
    for (const LoanRow& row : Out(book))
        again.append(row.id);
    EXPECT_EQ(again, ids);
    EXPECT_EQ(ids.size(), 4);
    EXPECT_TRUE(Returned(book).isEmpty());
}

// The shortcut for unchanged records must not hide a loan changed in
// another way meanwhile (here straight in the file, as any other path could).
TEST_F(Reconciling, ALoanClosedBehindTheCataloguesBackIsOpenedAgainForItsRecord)
{
    LoanBook book(Options());
    ASSERT_EQ(book.Reconcile(), LoanResult());
    SqlValue(QStringLiteral("UPDATE loans SET returned_at = 0 WHERE record_line = '%1'").arg(kA));
    ASSERT_EQ(book.Reconcile(), LoanResult());
    EXPECT_EQ(LinesOf(Out(book)), Sorted({kA, kB}));
}

// «Удалить» keeps what the last reconcile kept of the loans out (its note
// changes no loan), but not across a loan changed meanwhile by another
// connection.
TEST_F(Reconciling, ADeletionKeepsNoLoansChangedByAnotherConnection)
{
    for (const bool changedMeanwhile : {false, true}) {
        SCOPED_TRACE(changedMeanwhile ? "a loan closed by another connection" : "nothing else written");
        Prepare();
        LoanBook book(Options());
        WriteCatalogue({kA, kB, kC}); // C added by a text editor: the reconcile keeps the loans out
        ASSERT_EQ(book.Reconcile(), LoanResult());
        if (changedMeanwhile)
            SqlValue(QStringLiteral("UPDATE loans SET returned_at = 0 WHERE record_line = '%1'").arg(kA));
        ASSERT_EQ(book.NoteDeleting(2, kB), LoanResult());
        WriteCatalogue({kA, kC});
        ASSERT_EQ(book.Reconcile(), LoanResult());
        EXPECT_EQ(LinesOf(Out(book)), Sorted({kA, kC}));
        EXPECT_EQ(LinesOf(Returned(book)), changedMeanwhile ? Sorted({kA, kB}) : QStringList{kB});
    }
}

// A catalogue that cannot be read is no empty catalogue: the loans stay out.
TEST_F(Reconciling, AnUnreadableCatalogueClosesNoLoan)
{
    ASSERT_TRUE(QFile::remove(kCatalogueFileName));
    BlockWithDirectory(kCatalogueFileName);
    CatalogueTable table;
    ListSelector selector;
    EXPECT_FALSE(LoadCatalogueWithLoans(table, selector).ok());
    ReconcileLoans();

    LoanBook book(Options());
    EXPECT_EQ(LinesOf(Out(book)), Sorted({kA, kB}));
    EXPECT_TRUE(Returned(book).isEmpty());
}

// A connection keeps the loans out it found for its next reconcile; a change
// written since, by another connection or by itself, makes it read them anew.
TEST_F(Reconciling, WhatAReconcileKeptIsNeverUsedOnceTheFileChanged)
{
    const QString kD = QStringLiteral("Диск Г:4 мая:Галя:CD");
    LoanBook first(Options());
    WriteCatalogue({kA, kB, kD}); // a text editor adds D: A, B and D kept
    ASSERT_EQ(first.Reconcile(), LoanResult());

    // Another copy stores C and stamps its loan; then the editor removes B.
    clock = clock.addDays(1);
    Store(kC);
    WriteCatalogue({kA, kC, kD});
    clock = clock.addDays(1);
    ASSERT_EQ(first.Reconcile(), LoanResult());
    QList<LoanRow> out = Out(first);
    EXPECT_EQ(LinesOf(out), Sorted({kA, kC, kD})) << "C keeps the one loan the other copy stamped";
    ASSERT_NE(Find(out, kC), nullptr);
    EXPECT_EQ(RowOf(out, kC).lentAt, start.addDays(1));
    EXPECT_EQ(LinesOf(Returned(first)), QStringList{kB});

    // This connection returns A itself; then the editor adds B again.
    clock = clock.addDays(1);
    ASSERT_EQ(first.Return(RowOf(out, kA).id), LoanResult());
    WriteCatalogue({kC, kB, kD});
    clock = clock.addDays(1);
    ASSERT_EQ(first.Reconcile(), LoanResult());
    EXPECT_EQ(LinesOf(Out(first)), Sorted({kB, kC, kD}));
    const QList<LoanRow> history = Returned(first);
    ASSERT_NE(Find(history, kA), nullptr);
    EXPECT_EQ(RowOf(history, kA).returnedAt, start.addDays(3)) << "the return keeps its own time";
}

// Records are read as bytes and loans keep the texts they were stored with:
// both name a line alike whatever characters it holds.
TEST_F(Reconciling, AStoredLoanKeepsItsRecordWhateverCharactersTheLineHolds)
{
    QString title;
    for (int byte = 1; byte < 256; ++byte) {
        if (byte != ':' && byte != '\r' && byte != '\n')
            title += DecodeCp1251(QByteArray(1, static_cast<char>(byte)));
    }
    const QString record = JoinRecord(title, QStringLiteral("5 мая"), QStringLiteral("Ёжик"), "DVD");
    clock = later;
    Store(record);
    LoanBook book(Options());
    ASSERT_EQ(book.Reconcile(), LoanResult());
    const QList<LoanRow> out = Out(book);
    ASSERT_NE(Find(out, record), nullptr);
    EXPECT_EQ(RowOf(out, record).lentAt, later) << "the loan stamped when it was stored";
    EXPECT_TRUE(Returned(book).isEmpty());
}

// A reconcile finds nothing to read while neither file changed since the
// last one; every change of either is seen, also one that keeps
// database.db's size and one made through another connection alone.
TEST_F(Reconciling, AConnectionSeesEveryChangeOfEitherFileSinceItsLastReconcile)
{
    LoanBook first(Options());
    ASSERT_EQ(first.Reconcile(), LoanResult());
    ASSERT_EQ(first.Reconcile(), LoanResult());

    // Another copy appends C without stamping its loan.
    ASSERT_TRUE(AppendRecord(kC).ok());
    ASSERT_EQ(first.Reconcile(), LoanResult());
    EXPECT_EQ(LinesOf(Out(first)), Sorted({kA, kB, kC}));

    // An editor changes one letter of C in place: the same size, a later time.
    const QString changed = QStringLiteral("Диск Д:3 мая:Вера:CD");
    ASSERT_EQ(changed.size(), kC.size());
    {
        const QFileInfo before(kCatalogueFileName);
        QFile file(kCatalogueFileName);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll();
        const qsizetype at = bytes.indexOf(EncodeCp1251(kC));
        ASSERT_GE(at, 0);
        ASSERT_TRUE(file.seek(at));
        ASSERT_EQ(file.write(EncodeCp1251(changed)), changed.size());
        ASSERT_TRUE(file.setFileTime(before.lastModified().addSecs(1), QFileDevice::FileModificationTime));
        file.close();
        ASSERT_EQ(QFileInfo(kCatalogueFileName).size(), before.size());
    }
    ASSERT_EQ(first.Reconcile(), LoanResult());
    EXPECT_EQ(LinesOf(Out(first)), Sorted({kA, kB, changed}));

    // Another connection closes A's loan while A stays in database.db.
    {
        const QList<LoanRow> out = Out(first);
        ASSERT_NE(Find(out, kA), nullptr);
        const QString name = QStringLiteral("another");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(kLoanBookFileName);
            ASSERT_TRUE(db.open());
            QSqlQuery close(db);
            close.prepare(QStringLiteral("UPDATE loans SET returned_at = 0 WHERE id = ?"));
            close.addBindValue(RowOf(out, kA).id);
            ASSERT_TRUE(close.exec());
        }
        QSqlDatabase::removeDatabase(name);
    }
    ASSERT_EQ(first.Reconcile(), LoanResult());
    EXPECT_EQ(LinesOf(Out(first)), Sorted({kA, kB, changed})) << "A lent again: its record is there";
    EXPECT_TRUE(LinesOf(Returned(first)).contains(kA));
}

// The main window's steps keep the loan book open between them; a file
// deleted, moved away or in another folder is never written behind the
// user's back: the next step works on the file that is there now.
TEST_F(Reconciling, TheMainWindowsStepsFollowTheFileThatIsThereNow)
{
    const auto openLoans = [](const QString& file) {
        const QString name = QStringLiteral("inspection");
        qint64 count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            QSqlQuery query(db);
            if (db.open() && query.exec("SELECT COUNT(*) FROM loans WHERE returned_at IS NULL") &&
                query.next())
                count = query.value(0).toLongLong();
        }
        QSqlDatabase::removeDatabase(name);
        return count;
    };
    ReconcileLoans();
    EXPECT_EQ(openLoans(kLoanBookFileName), 2);

    RemoveLoanBook();
    ReconcileLoans();
    ASSERT_TRUE(QFile::exists(kLoanBookFileName)) << "made anew, not written into the deleted file";
    EXPECT_EQ(openLoans(kLoanBookFileName), 2);

    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::rename(kLoanBookFileName + suffix, QStringLiteral("moved.sqlite") + suffix);
    Store(kC);
    ReconcileLoans();
    EXPECT_EQ(openLoans(kLoanBookFileName), 3);
    EXPECT_EQ(openLoans("moved.sqlite"), 2) << "the file moved away is left as it was";

    ASSERT_TRUE(QDir().mkdir("other"));
    ASSERT_TRUE(QDir::setCurrent("other"));
    WriteCatalogue({kA});
    ReconcileLoans();
    EXPECT_EQ(openLoans(kLoanBookFileName), 1);
    ASSERT_TRUE(QDir::setCurrent(".."));
    EXPECT_EQ(openLoans(kLoanBookFileName), 3);
}

} // namespace
