// Due dates: calendar days in local time, whatever the zone, the daylight
// saving changes and the leap days; extending them; the overdue list.
#include "loan_fixture.h"

using namespace kodrel;
using namespace kodrel::test;

namespace {

class DueDates : public LoanBookTest {
protected:
    void SetPeriod(LoanBook& book, int days)
    {
        LoanSettings settings;
        ASSERT_EQ(book.ReadSettings(settings), LoanResult());
        settings.loanPeriodDays = days;
        ASSERT_EQ(book.WriteSettings(settings), LoanResult());
    }
    static QStringList OverdueLines(LoanBook& book)
    {
        QList<LoanRow> rows;
        EXPECT_EQ(book.OverdueLoans(rows), LoanResult());
        QStringList lines;
        for (const LoanRow& row : rows)
            lines.append(row.record.line());
        return lines;
    }
};

// A disc is due on the day of lending plus the period, and overdue from the
// day after, counted in local calendar days: the hour of lending, a day of 23
// or 25 hours, a leap day and a zone far from UTC change nothing of that.
TEST_F(DueDates, AreCalendarDaysInLocalTime)
{
    struct Check {
        QDateTime at;
        std::optional<int> daysOverdue;
    };
    const auto at = [](int y, int m, int d, int h, int min) {
        return QDateTime(QDate(y, m, d), QTime(h, min));
    };
    const struct {
        const char* zone;
        int lent[5];
        int period;
        QDate due;
        std::vector<std::pair<std::array<int, 5>, std::optional<int>>> checks;
    } cases[] = {
        {"Europe/Moscow",
         {2026, 5, 1, 12, 0},
         14,
         {2026, 5, 15},
         {{{2026, 5, 15, 23, 59}, std::nullopt}, {{2026, 5, 16, 0, 0}, 1}, {{2026, 5, 20, 12, 0}, 5}}},
        // Lent late in the evening, UTC already on the next day; the clocks
        // go forward on the 8th.
        {"America/New_York",
         {2026, 3, 1, 23, 30},
         7,
         {2026, 3, 8},
         {{{2026, 3, 8, 23, 59}, std::nullopt}, {{2026, 3, 9, 0, 0}, 1}}},
        // Lent just after midnight in summer time, UTC still on the day
        // before; the clocks go back on the 25th.
        {"Europe/London",
         {2026, 10, 18, 0, 30},
         7,
         {2026, 10, 25},
         {{{2026, 10, 25, 23, 30}, std::nullopt}, {{2026, 10, 26, 0, 0}, 1}, {{2026, 10, 27, 0, 5}, 2}}},
        {"Europe/Berlin",
         {2028, 2, 15, 10, 0},
         14,
         {2028, 2, 29},
         {{{2028, 2, 29, 20, 0}, std::nullopt}, {{2028, 3, 1, 0, 0}, 1}}},
        {"Europe/Berlin",
         {2027, 2, 15, 10, 0},
         14,
         {2027, 3, 1},
         {{{2027, 3, 1, 20, 0}, std::nullopt}, {{2027, 3, 2, 9, 0}, 1}}},
        // Twelve hours ahead of UTC: lent on the 1st there, the 30th in UTC.
        {"Pacific/Auckland",
         {2026, 5, 1, 8, 0},
         1,
         {2026, 5, 2},
         {{{2026, 5, 2, 23, 0}, std::nullopt}, {{2026, 5, 3, 0, 30}, 1}}},
        // A clock set back before the lending: no days out, nothing overdue.
        {"UTC", {2026, 5, 10, 12, 0}, 1, {2026, 5, 11}, {{{2026, 5, 1, 9, 0}, std::nullopt}}},
    };
    for (const auto& c : cases) {
        const ScopedTimeZone zone(c.zone);
        SCOPED_TRACE(c.zone);
        RemoveLoanBook();
        clock = at(c.lent[0], c.lent[1], c.lent[2], c.lent[3], c.lent[4]);
        LoanBook book(Options());
        SetPeriod(book, c.period);
        ASSERT_EQ(book.StampStored(kA), LoanResult());
        for (const auto& [when, expected] : c.checks) {
            clock = at(when[0], when[1], when[2], when[3], when[4]);
            SCOPED_TRACE(clock.toString(Qt::ISODate).toStdString());
            const QList<LoanRow> out = Out(book);
            ASSERT_EQ(out.size(), 1);
            EXPECT_EQ(out[0].dueOn, c.due);
            EXPECT_EQ(out[0].daysOverdue, expected);
            EXPECT_GE(out[0].daysOut.value_or(-1), 0);
            EXPECT_EQ(OverdueLines(book), expected ? QStringList{kA} : QStringList{});
        }
    }
}

// The period is read when a record is stored; a loan a reconcile opened at
// an unknown date gets its due date when «Записать» stamps it.
TEST_F(DueDates, StoringARecordSetsItsDueDateFromThePeriodThen)
{
    const auto opened = BookWith({kA, kB});
    LoanBook& book = *opened;
    EXPECT_FALSE(RowOf(Out(book), kA).dueOn.has_value());

    ASSERT_EQ(book.StampStored(kA), LoanResult()); // the default, 14 days
    SetPeriod(book, 30);
    ASSERT_EQ(book.StampStored(kAnyasDvd), LoanResult());
    SetPeriod(book, 1); // later changes move no due date
    const QList<LoanRow> out = Out(book);
    EXPECT_EQ(RowOf(out, kA).dueOn, QDate(2026, 5, 15));
    EXPECT_EQ(RowOf(out, kAnyasDvd).dueOn, QDate(2026, 5, 31));
    EXPECT_FALSE(RowOf(out, kB).dueOn.has_value()); // lent at an unknown date
}

TEST_F(DueDates, OverdueLoansAreTheLoansOutPastDueMostOverdueFirst)
{
    WriteCatalogue({kA, kB, kAnyasDvd});
    LoanBook book(Options());
    ASSERT_EQ(book.Reconcile(), LoanResult());     // A: no due date ever
    ASSERT_EQ(book.StampStored(kB), LoanResult()); // due 15 May
    clock = clock.addDays(-5);
    ASSERT_EQ(book.StampStored(kAnyasDvd), LoanResult()); // due 10 May
    const QString returned = QStringLiteral("Вернули:4 мая:Вова:CD");
    ASSERT_EQ(book.StampStored(returned), LoanResult()); // due 10 May, back before that
    clock = clock.addDays(3);
    WriteCatalogue({kA, kB, kAnyasDvd, returned});
    ASSERT_EQ(book.Return(RowOf(Out(book), returned).id), LoanResult());

    clock = QDateTime(QDate(2026, 5, 12), QTime(8, 0));
    EXPECT_EQ(OverdueLines(book), QStringList{kAnyasDvd});
    clock = QDateTime(QDate(2026, 5, 20), QTime(8, 0));
    QList<LoanRow> overdue;
    ASSERT_EQ(book.OverdueLoans(overdue), LoanResult());
    ASSERT_EQ(overdue.size(), 2);
    EXPECT_EQ(overdue[0].record.line(), kAnyasDvd);
    EXPECT_EQ(overdue[0].daysOverdue, 10);
    EXPECT_EQ(overdue[1].record.line(), kB);
    EXPECT_EQ(overdue[1].daysOverdue, 5);
    EXPECT_FALSE(Returned(book)[0].daysOverdue.has_value()); // back in time
}

// A returned disc is never overdue again; its row keeps how late it came back.
TEST_F(DueDates, AReturnedDiscShowsHowLateItCameBack)
{
    WriteCatalogue({kA});
    LoanBook book(Options());
    ASSERT_EQ(book.StampStored(kA), LoanResult()); // due 15 May
    clock = QDateTime(QDate(2026, 5, 18), QTime(23, 0));
    ASSERT_EQ(book.Return(Out(book)[0].id), LoanResult());
    clock = QDateTime(QDate(2026, 7, 1), QTime(9, 0));
    const QList<LoanRow> history = Returned(book);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].dueOn, QDate(2026, 5, 15));
    EXPECT_EQ(history[0].daysOverdue, 3);
    EXPECT_TRUE(OverdueLines(book).isEmpty());
}

TEST_F(DueDates, ExtendSetsAnotherDueDateOfALoanOut)
{
    const auto opened = BookWith({kA, kB});
    LoanBook& book = *opened;
    ASSERT_EQ(book.StampStored(kA), LoanResult()); // lent 1 May, due 15 May
    const qint64 a = RowOf(Out(book), kA).id;
    const qint64 b = RowOf(Out(book), kB).id; // lent at an unknown date
    clock = QDateTime(QDate(2026, 5, 20), QTime(12, 0));
    ASSERT_EQ(OverdueLines(book), QStringList{kA});

    ASSERT_EQ(book.Extend(a, QDate(2026, 5, 25)), LoanResult());
    EXPECT_EQ(RowOf(Out(book), kA).dueOn, QDate(2026, 5, 25));
    EXPECT_TRUE(OverdueLines(book).isEmpty());
    // The day of lending itself is a due date too; earlier is refused.
    ASSERT_EQ(book.Extend(a, QDate(2026, 5, 1)), LoanResult());
    EXPECT_EQ(RowOf(Out(book), kA).daysOverdue, 19);
    const LoanResult early = book.Extend(a, QDate(2026, 4, 30));
    EXPECT_EQ(early.problem, LoanProblem::DueBeforeLending);
    EXPECT_EQ(early.text(), "Срок возврата не может быть раньше дня выдачи (01.05.2026).");
    EXPECT_EQ(RowOf(Out(book), kA).dueOn, QDate(2026, 5, 1));
    // A loan of unknown date takes any day.
    ASSERT_EQ(book.Extend(b, QDate(2020, 1, 1)), LoanResult());
    EXPECT_EQ(OverdueLines(book), QStringList({kB, kA}));

    EXPECT_EQ(book.Extend(a, QDate()).text(), "Срок возврата не указан.");
    // The last day a calendar can name is the last one taken.
    ASSERT_EQ(book.Extend(a, QDate(9999, 12, 31)), LoanResult());
    EXPECT_EQ(book.Extend(a, QDate(10000, 1, 1)).text(), "Срок возврата не может быть позже 31.12.9999.");
    EXPECT_EQ(Find(Out(book), kA)->dueOn, QDate(9999, 12, 31));
    ASSERT_EQ(book.Extend(a, QDate(2026, 5, 1)), LoanResult());
    EXPECT_EQ(book.Extend(a + b + 100, QDate(2026, 6, 1)).problem, LoanProblem::NoSuchLoan);
    ASSERT_EQ(book.Return(a), LoanResult());
    EXPECT_EQ(book.Extend(a, QDate(2026, 6, 1)).problem, LoanProblem::NotOut);
    EXPECT_EQ(Returned(book)[0].dueOn, QDate(2026, 5, 1));
}

// An undo puts a returned disc out again with its due date, so it is overdue
// again; an edit keeps the due date.
TEST_F(DueDates, EditAndUndoKeepTheDueDate)
{
    WriteCatalogue({});
    LoanBook book(Options());
    WriteCatalogue({kA});
    ASSERT_EQ(book.StampStored(kA), LoanResult());
    const QString edited = QStringLiteral("Диск А2:1 мая:Аня:CD");
    ASSERT_EQ(book.Edit(Out(book)[0].id, LoanRecord::Of(edited)), LoanResult());
    EXPECT_EQ(Out(book)[0].dueOn, QDate(2026, 5, 15));
    ASSERT_EQ(book.Return(Out(book)[0].id), LoanResult());
    ASSERT_EQ(book.Undo(), LoanResult());
    clock = QDateTime(QDate(2026, 5, 17), QTime(8, 0));
    EXPECT_EQ(OverdueLines(book), QStringList{edited});
}

} // namespace
