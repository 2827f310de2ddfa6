// Returning, editing and undoing: database.db and the loan book change
// together, also when the process is killed between the steps.
#include "loan_fixture.h"
#include "loans/loan_schema.h"
#include "support/child_process.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kodrel;
using namespace kodrel::test;

namespace {

class Changes : public LoanBookTest {
protected:
    // A, B, C out: B lent at the start, A and C of unknown date.
    void SetUp() override
    {
        LoanBookTest::SetUp();
        Prepare();
    }
    void Prepare()
    {
        RemoveLoanBook();
        clock = QDateTime(QDate(2026, 5, 1), QTime(12, 0));
        const auto opened = BookWith({kA, kB, kC});
        LoanBook& book = *opened;
        ASSERT_EQ(book.StampStored(kB), LoanResult());
        clock = clock.addDays(5);
    }
    static qint64 IdOf(LoanBook& book, const QString& line)
    {
        const QList<LoanRow> out = Out(book);
        const LoanRow* row = Find(out, line);
        EXPECT_NE(row, nullptr) << line.toStdString();
        return row ? row->id : 0;
    }
    static qint64 PendingChanges() { return SqlValue("SELECT COUNT(*) FROM pending_changes").toLongLong(); }
};

// Runs `body` in `copies` child processes released at one instant, so that
// they race; their exit codes in the order started.
std::vector<int> RaceInChildren(int copies, const std::function<int(int copy)>& body)
{
    int gate[2];
    if (::pipe(gate) != 0)
        return {};
    std::vector<pid_t> children;
    children.reserve(static_cast<size_t>(copies));
    for (int copy = 0; copy < copies; ++copy) {
        children.push_back(StartChild([&, copy] {
            ::close(gate[1]);
            char byte = 0;
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            } // the end of the pipe: go
            return body(copy);
        }));
    }
    ::close(gate[0]);
    ::close(gate[1]);
    std::vector<int> codes;
    codes.reserve(children.size());
    for (const pid_t child : children)
        codes.push_back(WaitForChild(child));
    return codes;
}

// Two or three copies returning the same loan of a record that database.db
// holds twice: one line leaves, the other loan stays out, and every copy but
// one is told that the disc is back already.
TEST_F(Changes, CopiesReturningOneLoanOfARecordHeldTwiceRemoveOneLine)
{
    int raced = 0;
    for (int round = 0; round < 40 && raced < 12; ++round) {
        SCOPED_TRACE(round);
        RemoveLoanBook();
        QDir(kBackupFolderName).removeRecursively();
        const auto opened = BookWith({kA, kB, kA});
        const QList<LoanRow> out = Out(*opened);
        ASSERT_EQ(out.size(), 3);
        const qint64 older = out[0].id; // kA's loans in the order they were opened
        const qint64 newer = out[2].id;
        ASSERT_EQ(out[2].record.line(), kA);
        const qint64 returned = round % 2 == 0 ? newer : older;
        const qint64 kept = returned == newer ? older : newer;

        const std::vector<int> codes = RaceInChildren(2 + round % 2, [&](int copy) {
            clock = clock.addSecs(copy); // copies started a second apart back up under names of their own
            LoanBook book(Options());
            return static_cast<int>(book.Return(returned).problem);
        });
        // Copies backing up in one instant may clash over the backup's name, a
        // matter of the backups: such a copy changed nothing, and the round
        // is run again.
        if (std::count(codes.begin(), codes.end(), static_cast<int>(LoanProblem::BackupFailed)) > 0)
            continue;
        ++raced;
        EXPECT_EQ(std::count(codes.begin(), codes.end(), static_cast<int>(LoanProblem::None)), 1);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), static_cast<int>(LoanProblem::NotOut)),
                  static_cast<std::ptrdiff_t>(codes.size()) - 1);

        EXPECT_EQ(Sorted(CatalogueRecords()), Sorted({kA, kB}));
        LoanBook book(Options());
        ASSERT_EQ(book.Reconcile(), LoanResult());
        EXPECT_EQ(RowOf(Out(book), kA).id, kept);
        const QList<LoanRow> back = Returned(book);
        ASSERT_EQ(back.size(), 1);
        EXPECT_EQ(back[0].id, returned);
        EXPECT_EQ(PendingChanges(), 0);
    }
    EXPECT_EQ(raced, 12);
}

TEST_F(Changes, AReturnRemovesTheLineAndClosesTheLoanAndUndoPutsBothBack)
{
    LoanBook book(Options());
    const qint64 b = IdOf(book, kB);
    const QDateTime lent = RowOf(Out(book), kB).lentAt.value();
    ASSERT_EQ(book.Return(b), LoanResult());

    EXPECT_EQ(CatalogueLines(), QStringList({"", kA, kC}));
    const QList<LoanRow> returned = Returned(book);
    ASSERT_EQ(returned.size(), 1);
    EXPECT_EQ(returned[0].id, b);
    EXPECT_EQ(returned[0].returnedAt, clock);
    EXPECT_EQ(returned[0].daysOut, 5);
    EXPECT_EQ(book.Return(b).problem, LoanProblem::NotOut);
    std::optional<UndoStep> step;
    ASSERT_EQ(book.LastUndo(step), LoanResult());
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->action, UndoAction::Return);

    ASSERT_EQ(book.Undo(), LoanResult());
    EXPECT_EQ(CatalogueLines(), QStringList({"", kA, kB, kC})); // where it stood
    const QList<LoanRow> out = Out(book);
    const LoanRow* back = Find(out, kB);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->id, b);
    EXPECT_EQ(back->lentAt, lent);
    EXPECT_TRUE(Returned(book).isEmpty());
    EXPECT_EQ(book.Undo().problem, LoanProblem::NothingToUndo);
    EXPECT_EQ(PendingChanges(), 0);
}

// The line is found by its text when another copy moved it; an undo puts it
// at the end when the file has fewer lines than where it stood.
TEST_F(Changes, AMovedLineIsStillFoundAndAShortenedFileTakesItBackAtTheEnd)
{
    LoanBook book(Options());
    const qint64 c = IdOf(book, kC);
    WriteCatalogue({kC, kB, kA});
    ASSERT_EQ(book.Return(c), LoanResult());
    EXPECT_EQ(CatalogueLines(), QStringList({"", kB, kA}));

    WriteCatalogue({kB, kA});
    ASSERT_EQ(book.Reconcile(), LoanResult());
    ASSERT_EQ(book.Return(IdOf(book, kA)), LoanResult()); // A stood at line 2
    WriteCatalogue({});
    ASSERT_EQ(book.Reconcile(), LoanResult());
    ASSERT_EQ(book.Undo(), LoanResult());
    EXPECT_EQ(CatalogueLines(), QStringList({"", kA}));
}

TEST_F(Changes, AReturnThatCannotRewriteTheCatalogueChangesNothing)
{
    LoanBook book(Options());
    const qint64 a = IdOf(book, kA);
    ASSERT_EQ(::chmod("database.db", 0444), 0);
    const QByteArray before = ReadBytes(kCatalogueFileName);

    const LoanResult refused = book.Return(a);
    EXPECT_EQ(refused.problem, LoanProblem::CatalogueUnchanged);
    EXPECT_EQ(refused.text(), "База данных не изменена: файл database.db не удалось записать (нет доступа). "
                              "Проверьте права на файл и место на диске.");
    EXPECT_EQ(ReadBytes(kCatalogueFileName), before);
    EXPECT_NE(Find(Out(book), kA), nullptr);
    EXPECT_EQ(PendingChanges(), 0);
    EXPECT_EQ(book.Return(987654).problem, LoanProblem::NoSuchLoan);
}

// A record gone from database.db already is returned all the same.
TEST_F(Changes, ALoanWhoseRecordLeftAlreadyIsClosed)
{
    LoanBook book(Options());
    const qint64 a = IdOf(book, kA);
    WriteCatalogue({kB, kC});
    ASSERT_EQ(book.Return(a), LoanResult());
    EXPECT_EQ(CatalogueRecords(), QStringList({kB, kC}));
    EXPECT_EQ(LinesOf(Returned(book)), QStringList{kA});
}

TEST_F(Changes, AnEditRewritesTheLineInPlaceAndKeepsTheLoan)
{
    LoanBook book(Options());
    const qint64 b = IdOf(book, kB);
    ASSERT_EQ(book.SetNote(b, QStringLiteral("вернёт в июне")), LoanResult());
    const LoanRecord edited{QStringLiteral("Диск Б2"), QStringLiteral("2 мая"), QStringLiteral("Вера"),
                            QStringLiteral("CD")};
    ASSERT_EQ(book.Edit(b, edited), LoanResult());

    EXPECT_EQ(CatalogueLines(), QStringList({"", kA, edited.line(), kC}));
    const QList<LoanRow> out = Out(book);
    const LoanRow* row = Find(out, edited.line());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id, b);
    EXPECT_EQ(row->lentAt, clock.addDays(-5));
    EXPECT_EQ(row->note, QStringLiteral("вернёт в июне"));
    QList<PersonRow> people;
    ASSERT_EQ(book.People(people), LoanResult());
    QStringList counts;
    for (const PersonRow& person : people)
        counts.append(
            QStringLiteral("%1 %2/%3").arg(person.name).arg(person.outNow).arg(person.borrowedInAll));
    EXPECT_EQ(counts, QStringList({"Аня 1/1", "Вера 2/2"}));

    ASSERT_EQ(book.Undo(), LoanResult());
    EXPECT_EQ(CatalogueLines(), QStringList({"", kA, kB, kC}));
    EXPECT_EQ(RowOf(Out(book), kB).id, b);
    EXPECT_EQ(PendingChanges(), 0);
}

// The checks of storing a record, each with its text; nothing is written.
TEST_F(Changes, AnEditThatCannotStandAsARecordIsRefusedWithItsReason)
{
    const LoanRecord valid{QStringLiteral("Диск"), QStringLiteral("3 мая"), QStringLiteral("Аня"),
                           QStringLiteral("DVD")};
    const struct {
        const char* name;
        std::function<void(LoanRecord&)> spoil;
        RecordCheck check;
        const char* text;
    } cases[] = {
        {"empty", [](LoanRecord& r) { r.who.clear(); }, RecordCheck::EmptyField,
         "Поле «Кто взял» не заполнено."},
        {"colon", [](LoanRecord& r) { r.title = "a:b"; }, RecordCheck::Colon,
         "Поле «Название CD или DVD» не может содержать двоеточие: оно разделяет поля записи."},
        {"line break", [](LoanRecord& r) { r.taken = "3\r\nмая"; }, RecordCheck::LineBreak,
         "Поле «Когда» не может содержать перевод строки."},
        {"code page", [](LoanRecord& r) { r.title = QStringLiteral("Диск 中"); }, RecordCheck::NotInCodePage,
         "В поле «Название CD или DVD» есть символ, который нельзя сохранить в базе."},
        {"kind", [](LoanRecord& r) { r.kind = "BD"; }, RecordCheck::UnknownKind,
         "Тип диска должен быть CD или DVD."},
        {"duplicate", [](LoanRecord& r) { r = LoanRecord::Of(kC); }, RecordCheck::Duplicate,
         "Данная запись уже существует в базе!"},
    };
    LoanBook book(Options());
    const qint64 a = IdOf(book, kA);
    const QByteArray before = ReadBytes(kCatalogueFileName);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoanRecord record = valid;
        c.spoil(record);
        const LoanResult refused = book.Edit(a, record);
        EXPECT_EQ(refused.problem, LoanProblem::RecordRefused);
        EXPECT_EQ(refused.check.check, c.check);
        EXPECT_EQ(refused.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(ReadBytes(kCatalogueFileName), before);
        EXPECT_NE(Find(Out(book), kA), nullptr);
    }
    EXPECT_EQ(PendingChanges(), 0);
    ASSERT_EQ(book.Edit(a, valid), LoanResult());
}

// «Удалить» noted before it removed the line: the deletion is undone with
// the same loan out again.
TEST_F(Changes, UndoOfADeletionBringsTheRecordAndItsLoanBack)
{
    LoanBook book(Options());
    const qint64 c = IdOf(book, kC);
    ASSERT_EQ(book.NoteDeleting(3, kC), LoanResult());
    WriteCatalogue({kA, kB});
    ASSERT_EQ(book.Reconcile(), LoanResult());
    EXPECT_EQ(LinesOf(Returned(book)), QStringList{kC});

    ASSERT_EQ(book.Undo(), LoanResult());
    EXPECT_EQ(CatalogueLines(), QStringList({"", kA, kB, kC}));
    EXPECT_EQ(IdOf(book, kC), c);
    EXPECT_TRUE(Returned(book).isEmpty());
}

// A deletion that did not happen (a read-only catalogue) leaves nothing to undo.
TEST_F(Changes, UndoOfADeletionThatDidNotHappenChangesNothing)
{
    LoanBook book(Options());
    ASSERT_EQ(book.NoteDeleting(3, kC), LoanResult());
    EXPECT_EQ(book.Undo().problem, LoanProblem::NothingToUndo);
    EXPECT_EQ(CatalogueRecords(), QStringList({kA, kB, kC}));
}

// The process killed after each step of a change: the next opening finishes
// a change whose file was rewritten and drops one whose file was not.
TEST_F(Changes, AChangeCutShortIsFinishedOrDroppedAtTheNextOpening)
{
    const LoanRecord edited{QStringLiteral("Диск А2"), QStringLiteral("1 мая"), QStringLiteral("Аня"),
                            QStringLiteral("CD")};
    enum class Action { Return, Edit, UndoReturn };
    const struct {
        const char* name;
        Action action;
        ChangeStep killedAfter;
        QStringList catalogue; // afterwards
        QStringList out;
        QStringList returned;
        bool undoLeft;
    } cases[] = {
        {"return, intent", Action::Return, ChangeStep::IntentRecorded, {kA, kB, kC}, {kA, kB, kC}, {}, false},
        {"return, file", Action::Return, ChangeStep::CatalogueChanged, {kB, kC}, {kB, kC}, {kA}, true},
        {"edit, intent", Action::Edit, ChangeStep::IntentRecorded, {kA, kB, kC}, {kA, kB, kC}, {}, false},
        {"edit, file",
         Action::Edit,
         ChangeStep::CatalogueChanged,
         {edited.line(), kB, kC},
         {edited.line(), kB, kC},
         {},
         true},
        {"undo, intent", Action::UndoReturn, ChangeStep::IntentRecorded, {kB, kC}, {kB, kC}, {kA}, true},
        {"undo, file",
         Action::UndoReturn,
         ChangeStep::CatalogueChanged,
         {kA, kB, kC},
         {kA, kB, kC},
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        qint64 a = 0;
        {
            LoanBook book(Options());
            a = IdOf(book, kA);
            if (c.action == Action::UndoReturn) {
                ASSERT_EQ(book.Return(a), LoanResult());
            }
        }
        const int ended = RunInChild([&] {
            LoanBook book(Options());
            book.setStepObserver([&](ChangeStep reached) {
                if (reached == c.killedAfter)
                    std::raise(SIGKILL);
            });
            switch (c.action) {
            case Action::Return:
                book.Return(a);
                break;
            case Action::Edit:
                book.Edit(a, edited);
                break;
            case Action::UndoReturn:
                book.Undo();
                break;
            }
            return 0;
        });
        ASSERT_EQ(ended, -1); // killed

        LoanBook book(Options());
        ASSERT_EQ(book.state(), LoanResult());
        EXPECT_EQ(PendingChanges(), 0);
        EXPECT_EQ(CatalogueRecords(), c.catalogue);
        EXPECT_EQ(LinesOf(Out(book)), Sorted(c.out));
        EXPECT_EQ(LinesOf(Returned(book)), Sorted(c.returned));
        std::optional<UndoStep> step;
        ASSERT_EQ(book.LastUndo(step), LoanResult());
        EXPECT_EQ(step.has_value(), c.undoLeft);
        // The loan keeps its identity through all of it.
        QList<LoanRow> all = Out(book);
        all.append(Returned(book));
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [a](const LoanRow& row) { return row.id == a; }));
    }
}

// One copy returning a disc and undoing it, another storing records and
// following database.db, over and over: both take database.db and the loan
// book in one order, so neither is ever turned away as busy (in opposite
// orders each waited for the other until the loan book's wait ran out).
TEST_F(Changes, ACopyChangingAndACopyReconcilingNeverTurnEachOtherAway)
{
    // Enough records that each copy holds its file a while.
    QStringList records = {kA, kB, kC};
    for (int n = 0; n < 3000; ++n)
        records.append(QStringLiteral("Запись %1:1 мая:Дима:DVD").arg(n));
    RemoveLoanBook();
    qint64 a = IdOf(*BookWith(records), kA);
    constexpr int kRounds = 40;
    // Each copy ends with 0, 1 when it was turned away as busy, or 100 and the problem.
    const std::vector<int> ended = RaceInChildren(2, [&](int copy) {
        for (int n = 0; n < kRounds; ++n) {
            LoanBook book(Options());
            std::vector<LoanResult> results;
            if (copy == 0) {
                results = {book.Return(a)};
                if (results[0].ok())
                    results.push_back(book.Undo());
            } else {
                if (!AppendRecord(QStringLiteral("Диск %1:1 мая:Галя:CD").arg(n)).ok())
                    return 255;
                results = {book.Reconcile()};
            }
            for (const LoanResult& result : results) {
                if (result.problem == LoanProblem::Busy)
                    return 1;
                if (!result.ok())
                    return 100 + static_cast<int>(result.problem);
            }
        }
        return 0;
    });
    EXPECT_EQ(ended, std::vector<int>({0, 0}));

    LoanBook book(Options());
    ASSERT_EQ(book.Reconcile(), LoanResult());
    EXPECT_EQ(RowOf(Out(book), kA).id, a);
    EXPECT_EQ(Out(book).size(), records.size() + kRounds);
    EXPECT_EQ(PendingChanges(), 0);
}

// A copy opening the loan book while another is midway through a return
// waits for it rather than taking its change for one cut short.
TEST_F(Changes, AChangeUnderWayInAnotherCopyIsLeftToIt)
{
    qint64 a = 0;
    {
        LoanBook book(Options());
        a = IdOf(book, kA);
    }
    const pid_t other = StartChild([&] {
        LoanBook book(Options());
        book.setStepObserver([](ChangeStep reached) {
            if (reached == ChangeStep::IntentRecorded) {
                QFile("intent-recorded").open(QIODevice::WriteOnly);
                ::usleep(500 * 1000);
            }
        });
        return book.Return(a).ok() ? 0 : 1;
    });
    while (!QFile::exists("intent-recorded"))
        ::usleep(10 * 1000);
    LoanBook book(Options());
    ASSERT_TRUE(book.state().ok());
    EXPECT_EQ(WaitForChild(other), 0);

    EXPECT_EQ(CatalogueRecords(), QStringList({kB, kC}));
    EXPECT_EQ(LinesOf(Returned(book)), QStringList{kA});
    std::optional<UndoStep> step;
    ASSERT_EQ(book.LastUndo(step), LoanResult());
    EXPECT_TRUE(step.has_value());
    EXPECT_EQ(PendingChanges(), 0);
}

} // namespace
