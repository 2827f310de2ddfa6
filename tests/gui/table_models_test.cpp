// The loan book window's table models: each view's columns and texts, the
// search, the sorting and the overdue marks, with Qt's own checks of a
// model's consistency on every model and filter.
#include "loan_book_window_fixture.h"
#include "windows/loans_model.h"
#include "windows/people_model.h"
#include "windows/table_model.h"

#include <QColor>
#include <QIcon>
#include <algorithm>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

// Feeds hand-built rows to the loan and people models and compares what a view would read back:
// headers, cell texts, icons, colours and tips. A test fills a model through setRows, puts a
// RowsFilterModel over it where searching or sorting is at stake, and reads a whole column in
// shown order with ColumnTexts. The ModelChecks objects are declared after the model they watch
// and before it gets its rows, so they are in place for that change and are destroyed before the
// model. Loan builds a row with the common fields, and tests add due date, return and lateness
// themselves.
LoanRow Loan(qint64 id, const QString& title, const QString& who,
             std::optional<QDateTime> lent = std::nullopt, std::optional<int> days = std::nullopt,
             const QString& note = {})
{
    LoanRow row;
    row.id = id;
    // The order here is not the column order: the tests expect these four under title, when, who
    // and type, while the table shows title, type, who, when.
    row.record = {title, QStringLiteral("май"), who, QStringLiteral("CD")};
    // Without a value the lending date is unknown, which is expected to show as a word and to sort
    // before known dates.
    row.lentAt = lent;
    row.daysOut = days;
    row.note = note;
    return row;
}

TEST(LoansModelTest, EachViewShowsItsColumns)
{
    // The dates fit together: lent on 9 March plus 16 days is 25 March, two days after the due
    // date of 23 March.
    const QDateTime lent(QDate(2026, 3, 9), QTime(14, 30));
    LoanRow returned = Loan(2, "Дюна", "Аня", lent, 12);
    returned.dueOn = QDate(2026, 3, 23);
    returned.returnedAt = lent.addDays(16);
    returned.daysOverdue = 2; // came back two days late
    // Lent on 9 March and 30 days out means 8 April, which is 16 days past 23 March. Both numbers
    // are given in the row and expected unchanged, so the cells must not depend on the day the
    // test runs.
    LoanRow overdue = Loan(4, "Alien", "Cy", lent, 30);
    overdue.dueOn = QDate(2026, 3, 23);
    overdue.daysOverdue = 16;
    LoansModel out(LoansModel::Shows::Out);
    const ModelChecks outChecks(&out);
    out.setRows({Loan(1, "Matrix", "Bob"), overdue});
    // An assertion rather than an expectation, because the loop below reads exactly eight columns.
    ASSERT_EQ(out.columnCount(), 8);
    const QStringList headers{"Название", "Тип", "Кто взял", "Когда", "Выдан", "Дней", "Срок", "Просрочка"};
    // Only the missing lending date gets a word. Missing days, due date and lateness leave their
    // cells blank instead of showing 0.
    const QStringList unknown{"Matrix", "CD", "Bob", "май", "неизвестно", "", "", ""};
    // The date is shown without its time: 14:30 was set above and must not appear.
    const QStringList known{"Alien", "CD", "Cy", "май", "09.03.2026", "30", "23.03.2026", "16"};
    for (int column = 0; column < 8; ++column) {
        EXPECT_EQ(out.headerData(column, Qt::Horizontal, Qt::DisplayRole), headers[column]) << column;
        EXPECT_EQ(out.index(0, column).data().toString(), unknown[column]) << column;
        EXPECT_EQ(out.index(1, column).data().toString(), known[column]) << column;
    }

    LoansModel history(LoansModel::Shows::Returned);

    const ModelChecks historyChecks(&history);
    // The second loan has no return date. The model does not drop it in this view but shows it as
    // still out.
    history.setRows({returned, Loan(3, "Out", "Cy")});
    ASSERT_EQ(history.columnCount(), 9);
    EXPECT_EQ(history.headerData(LoansModel::ReturnedColumn, Qt::Horizontal, Qt::DisplayRole), "Возвращён");
    EXPECT_EQ(ColumnTexts(history, LoansModel::ReturnedColumn), QStringList({"25.03.2026", "на руках"}));
    EXPECT_EQ(ColumnTexts(history, LoansModel::DueColumn), QStringList({"23.03.2026", ""}));
    // Lateness stays readable after the return, although a returned loan is not marked as overdue.
    EXPECT_EQ(ColumnTexts(history, LoansModel::OverdueColumn), QStringList({"2", ""}));

    PeopleModel people;

    const ModelChecks peopleChecks(&people);
    // Id, name, discs out now and discs borrowed in all. Using 2 and 5 makes a swap of the two
    // counts show up.
    people.setRows({{7, "Аня", 2, 5}});
    ASSERT_EQ(people.columnCount(), 6);
    EXPECT_EQ(ColumnTexts(people, PeopleModel::OutNowColumn), QStringList{"2"});
    EXPECT_EQ(ColumnTexts(people, PeopleModel::BorrowedColumn), QStringList{"5"});
    // The id has no column of its own, so it is read from the row; the size is asserted first
    // because the next line indexes the list.
    ASSERT_EQ(people.rows().size(), 1);
    EXPECT_EQ(people.rows()[0].id, 7);
}

TEST(LoansModelTest, TheSearchLooksInTitleWhoAndNoteWhateverTheCase)
{
    LoansModel model(LoansModel::Shows::Out);
    const ModelChecks modelChecks(&model);
    // Each text searched for below sits in a known field. Loan 4 matches «ж» in both title and
    // borrower, to show that a row is listed once however many fields match.
    model.setRows({
        Loan(1, "The Matrix", "Bob"),
        Loan(2, "Дюна", "Анна Петровна"),
        Loan(3, "Ёлка", "Ivan", std::nullopt, std::nullopt, "царапина на обороте"),
        Loan(4, "ЖУК", "жанна"),
    });
    RowsFilterModel filter(&model);
    const ModelChecks filterChecks(&filter);
    // One filter runs through the cases in turn, so each search must also undo the one before.
    // With no sorting asked for, the titles are expected in the order the rows were given. The
    // search «Matrix Bob» would match if the fields were joined or the text split into words;
    // neither may happen.
    const struct {
        QString search;
        QStringList shown;
    } cases[] = {
        {"", {"The Matrix", "Дюна", "Ёлка", "ЖУК"}},
        {"matrix", {"The Matrix"}}, // Latin, other case
        {"ДЮН", {"Дюна"}},          // Cyrillic, other case
        {"петр", {"Дюна"}},         // who
        {"ЦАРАПИНА", {"Ёлка"}},     // the note
        {"ёлк", {"Ёлка"}},          // Ё
        {"ЕЛК", {"Ёлка"}},          // «е» finds «ё», as Russian is often typed
        {"жу", {"ЖУК"}},            // lower case finds upper
        {"ж", {"ЖУК"}},             // title and who of one loan: once
        {"  bob ", {"The Matrix"}}, // spaces around are not searched
        {"nothing like it", {}},
        {"Matrix Bob", {}}, // one text, not words
    };
    for (const auto& c : cases) {
        filter.setSearchText(c.search);
        EXPECT_EQ(ColumnTexts(filter, LoansModel::TitleColumn), c.shown) << c.search.toStdString();
    }
}

TEST(LoansModelTest, NumbersAndDatesSortByValue)
{
    const auto at = [](int year, int month, int day) {
        return QDateTime(QDate(year, month, day), QTime(10, 0));
    };
    LoansModel model(LoansModel::Shows::Returned);
    const ModelChecks modelChecks(&model);
    // The values are chosen so that sorting by text gives another order. As texts the days run 10,
    // 100, 9, and the lending dates 01.02.2025, 02.01.2026, 31.12.2025; by value they run 9, 10,
    // 100 and February 2025, December 2025, January 2026.
    QList<LoanRow> rows{
        Loan(1, "a", "x", at(2026, 1, 2), 9),
        Loan(2, "b", "x", at(2025, 2, 1), 100),
        Loan(3, "c", "x", std::nullopt, std::nullopt),
        Loan(4, "d", "x", at(2025, 12, 31), 10),
    };
    rows[0].returnedAt = at(2026, 1, 11);
    rows[1].returnedAt = at(2025, 5, 12);
    // Loan c has no lending date, days, due date or lateness, but it does have the earliest
    // return. So it comes first in the return column by its value and in the others for lack of
    // one.
    rows[2].returnedAt = at(2024, 7, 1);
    rows[3].returnedAt = at(2026, 1, 10);
    // Due days and lateness whose texts would sort otherwise.
    rows[0].dueOn = QDate(2026, 1, 16);
    rows[1].dueOn = QDate(2025, 2, 15);
    rows[3].dueOn = QDate(2026, 1, 14);
    // Lateness is set by hand and not worked out from the dates above; 9, 10 and 86 would sort as
    // 10, 86, 9 if compared as texts.
    rows[0].daysOverdue = 9;
    rows[1].daysOverdue = 86;
    rows[3].daysOverdue = 10;
    model.setRows(rows);
    RowsFilterModel filter(&model);
    const ModelChecks filterChecks(&filter);
    const struct {
        int column;
        QStringList ascendingTitles;
    } cases[] = {
        {LoansModel::DaysColumn, {"c", "a", "d", "b"}},     // unknown, 9, 10, 100
        {LoansModel::LentColumn, {"c", "b", "d", "a"}},     // unknown first, then by date, not by text
        {LoansModel::ReturnedColumn, {"c", "b", "d", "a"}}, // 01.07.2024 … 11.01.2026
        {LoansModel::DueColumn, {"c", "b", "d", "a"}},      // none, 15.02.2025, 14.01.2026, 16.01.2026
        {LoansModel::OverdueColumn, {"c", "a", "d", "b"}},  // none, 9, 10, 86
        {LoansModel::TitleColumn, {"a", "b", "c", "d"}},
    };
    // Whichever column is sorted, the titles are read, as they identify the rows.
    for (const auto& c : cases) {
        filter.sort(c.column, Qt::AscendingOrder);
        EXPECT_EQ(ColumnTexts(filter, LoansModel::TitleColumn), c.ascendingTitles) << c.column;
        filter.sort(c.column, Qt::DescendingOrder);
        // An exact reversal can be expected only because no two rows are equal in any sorted
        // column. Adding a row that ties with another would leave the order of the pair open. The
        // row without a value goes last here.
        QStringList descending = c.ascendingTitles;
        std::reverse(descending.begin(), descending.end());
        EXPECT_EQ(ColumnTexts(filter, LoansModel::TitleColumn), descending) << c.column;
    }
}

// A loan out past its due date stands out by an icon, a colour and a tip;
// a loan not yet due, one without a due date and one that came back late do not.
TEST(LoansModelTest, OverdueLoansOutStandOutByIconColourAndTip)
{
    const QDateTime lent(QDate(2026, 3, 1), QTime(9, 0));
    LoanRow overdue = Loan(1, "Просрочен", "Аня", lent, 20);
    overdue.dueOn = QDate(2026, 3, 15);
    overdue.daysOverdue = 6;
    // Copied only after the due date and lateness are set, so that the note is the one difference
    // that matters.
    LoanRow overdueWithNote = overdue;
    overdueWithNote.id = 2;
    overdueWithNote.note = "без коробки";
    LoanRow notYetDue = Loan(3, "В срок", "Bob", lent, 20);
    notYetDue.dueOn = QDate(2026, 4, 1);
    LoanRow noDueDate = Loan(4, "Без срока", "Cy");
    // Keeps the due date and the 6 days of lateness from the copy, so it checks that lateness
    // alone does not mark a loan once it is back.
    LoanRow returnedLate = overdue;
    returnedLate.id = 5;
    returnedLate.returnedAt = lent.addDays(20);

    const struct {
        LoanRow loan;
        QString tip; // empty: no tip
        bool marked;
    } cases[] = {
        {overdue, "Просрочен на 6 дн.", true},
        {overdueWithNote, "Просрочен на 6 дн.\nЗаметка: без коробки", true},
        {notYetDue, "", false},
        {noDueDate, "", false},
        {returnedLate, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loan.id);
        // The returned loan is shown in the view of returned loans and the rest in the view of
        // loans out, so return date and view change together in that case.
        LoansModel model(c.loan.returnedAt ? LoansModel::Shows::Returned : LoansModel::Shows::Out);
        const ModelChecks modelChecks(&model);
        model.setRows({c.loan});
        EXPECT_EQ(model.rowMarked(0), c.marked);
        const QVariant icon = model.index(0, LoansModel::TitleColumn).data(Qt::DecorationRole);
        // A missing icon and an empty one both count as no mark.
        EXPECT_EQ(icon.canConvert<QIcon>() && !icon.value<QIcon>().isNull(), c.marked);
        for (int column = 0; column < model.columnCount(); ++column) {
            const QModelIndex cell = model.index(0, column);
            if (column != LoansModel::TitleColumn) {
                EXPECT_FALSE(cell.data(Qt::DecorationRole).isValid())
                    << column << ": the icon is on the title only";
            }
            const QVariant colour = cell.data(Qt::ForegroundRole);
            // Unlike the icon, colour and tip belong to every cell of the row. An unmarked row
            // must give no colour at all, which leaves the choice to the view.
            EXPECT_EQ(colour.isValid(), c.marked) << column;
            if (c.marked) {
                // Apart from the lime of the other rows, and readable on black.
                const QColor text = colour.value<QColor>();
                EXPECT_NE(text, QColor(Qt::green));
                // Lightness runs from 0 to 255 as the mean of the strongest and weakest channel:
                // pure red gives 127 and passes, a red of 128 gives 64 and fails.
                EXPECT_GT(text.lightness(), 100);
            }
            EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), c.tip) << column;
        }
    }
}

TEST(LoansModelTest, TheOverdueFilterGoesWithTheSearch)
{
    // No due date is set: the number of days overdue is enough for the filter to count the loan as
    // overdue, and one day suffices, as in the next row.
    LoanRow late = Loan(1, "Дюна", "Аня");
    late.daysOverdue = 3;
    LoanRow lateToo = Loan(2, "Matrix", "Аня");
    lateToo.daysOverdue = 1;
    LoansModel model(LoansModel::Shows::Out);
    const ModelChecks modelChecks(&model);
    model.setRows({late, Loan(3, "Дюна 2", "Bob"), lateToo});
    RowsFilterModel filter(&model);
    const ModelChecks filterChecks(&filter);
    // Both conditions must hold at once: «bob» finds a loan, but not an overdue one, so nothing is
    // left. Going from the third case to the fourth, switching the mark filter off must bring
    // «Дюна 2» back under the same search.
    const struct {
        bool overdueOnly;
        QString search;
        QStringList shown;
    } cases[] = {
        {false, "", {"Дюна", "Дюна 2", "Matrix"}},
        {true, "", {"Дюна", "Matrix"}},
        {true, "дюна", {"Дюна"}},
        {false, "дюна", {"Дюна", "Дюна 2"}},
        {true, "bob", {}},
    };
    for (const auto& c : cases) {
        filter.setMarkedOnly(c.overdueOnly);
        filter.setSearchText(c.search);
        EXPECT_EQ(ColumnTexts(filter, LoansModel::TitleColumn), c.shown)
            << c.overdueOnly << " " << c.search.toStdString();
    }
}

TEST(LoansModelTest, TextsSortAlphabeticallyWhateverTheCase)
{
    LoansModel model(LoansModel::Shows::Out);
    const ModelChecks modelChecks(&model);
    QList<LoanRow> rows;
    qint64 id = 0;
    // Plain comparison of character codes would put «Banana» before «apple», «Ёж» before «Еда» and
    // «ёлка» after «жук». Also, «еда» is given before «Еда» but expected after it, so the order of
    // the pair cannot come from the order of the rows.
    for (const char* title : {"жук", "Ёж", "Banana", "еда", "ёлка", "apple", "Еда", "10 дней"})
        rows.append(Loan(++id, QString::fromUtf8(title), "x"));
    model.setRows(rows);
    RowsFilterModel filter(&model);
    const ModelChecks filterChecks(&filter);
    filter.sort(LoansModel::TitleColumn, Qt::AscendingOrder);
    // «ё» among the «е»; one word in two cases in a fixed order.
    EXPECT_EQ(ColumnTexts(filter, LoansModel::TitleColumn),
              QStringList({"10 дней", "apple", "Banana", "Еда", "еда", "Ёж", "ёлка", "жук"}));
}

TEST(PeopleModelTest, ContactsAreShownAndSearched)
{
    PeopleModel model;
    const ModelChecks modelChecks(&model);
    PersonRow anna{1, "Анна", 1, 3};
    anna.phone = "+7 912 555-01-02";
    anna.email = "anna@example.ru";
    anna.note = "Соседка, кв. 12";
    // Bob has no contacts, so the searches by phone, e-mail and note also run over empty fields.
    model.setRows({anna, {2, "Bob", 0, 1}});
    ASSERT_EQ(model.columnCount(), 6);
    const QStringList headers{"Кто", "На руках", "Всего брал", "Телефон", "Почта", "Заметка"};
    const QStringList cells{"Анна", "1", "3", "+7 912 555-01-02", "anna@example.ru", "Соседка, кв. 12"};
    for (int column = 0; column < 6; ++column) {
        EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), headers[column]);
        EXPECT_EQ(model.index(0, column).data().toString(), cells[column]);
    }

    // The same filter class serves both models; here it has to search the contact fields as well
    // as the name.
    RowsFilterModel filter(&model);

    const ModelChecks filterChecks(&filter);
    const struct {
        QString search;
        QStringList shown;
    } cases[] = {
        {"555-01", {"Анна"}},     // phone
        {"EXAMPLE.RU", {"Анна"}}, // e-mail, other case
        {"соседка", {"Анна"}},    // note
        {"bob", {"Bob"}},         // name
        {"example.com", {}},
    };
    for (const auto& c : cases) {
        filter.setSearchText(c.search);
        EXPECT_EQ(ColumnTexts(filter, PeopleModel::NameColumn), c.shown) << c.search.toStdString();
    }
}

} // namespace
