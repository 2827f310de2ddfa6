// The main window's catalogue commands keep the loan book in step, and a
// loan book that cannot be used changes nothing the user sees in them.
#include "loans/catalogue_hooks.h"
#include "loans/loan_book.h"
#include "main_window_fixture.h"
#include "platform/cp1251.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QFocusEvent>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

// Runs the main window's catalogue commands against real files, then compares the catalogue, the
// dialogs and the loan book with what each command should leave. Open prepares the files and
// starts the window, Store enters a record the way a user would, and Loans reads the result
// through a LoanBook of its own. The window and the checks therefore meet only in the files on
// disk.
class LoanHooks : public MainWindowTest {
protected:
    TForm1& Open(const QByteArray& catalogue)
    {
        // Both files must exist before Start, because start-up already takes loans from the
        // catalogue.
        WriteConfig({"0", "yes", "disabled", "yes", "10000", "no", "no", "255"});
        WriteBytes("database.db", catalogue);
        TForm1& window = Start();
        // Emptied after start-up, so later checks see only what the test's own commands add.
        window.Memo1->Clear();
        doubles.dialogs.shown.clear();
        return window;
    }
    static void Store(TForm1& window, const QString& title, const QString& when, const QString& who)
    {
        window.Edit1->setText(title);
        window.Edit3->setText(when);
        window.Edit2->setText(who);
        window.Label7Click();
    }
    static QList<LoanRow> Loans(bool out)
    {
        LoanBook book;
        QList<LoanRow> rows;
        // EXPECT rather than ASSERT, which needs a void function; on failure the rows may be
        // empty, so callers check the size before indexing.
        EXPECT_TRUE(book.state().ok()) << book.state().text().toStdString();
        EXPECT_TRUE(out ? book.LoansOut(rows).ok() : book.ReturnedLoans(rows).ok());
        return rows;
    }
};

TEST_F(LoanHooks, StoringRefreshingAndDeletingKeepTheLoanBookInStep)
{
    TForm1& window = Open("\r\nOld:1 May:Ann:CD"); // the start-up opens its loan
    QList<LoanRow> out = Loans(true);
    ASSERT_EQ(out.size(), 1);
    // A loan found in the catalogue has no known lending time, unlike one stored through the
    // window below.
    EXPECT_FALSE(out[0].lentAt.has_value());

    Store(window, "New", "2 May", "Bob");
    out = Loans(true);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[1].record.line(), "New:2 May:Bob:CD");
    ASSERT_TRUE(out[1].lentAt.has_value());
    EXPECT_LE(out[1].lentAt->secsTo(QDateTime::currentDateTime()), 60);

    WriteBytes("database.db", ReadBytes("database.db") + "\r\nTyped:3 May:Cy:DVD"); // a text editor
    window.Label17Click();                                                          // «®»
    EXPECT_EQ(Loans(true).size(), 3);

    window.ComboBox1->setText("2:OLD");
    window.Label12Click(); // «Удалить», confirmed
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nNew:2 May:Bob:CD\r\nTyped:3 May:Cy:DVD"));
    const QList<LoanRow> returned = Loans(false);
    ASSERT_EQ(returned.size(), 1);
    EXPECT_EQ(returned[0].record.line(), "Old:1 May:Ann:CD");

    LoanBook book;
    // Undo puts the record back in its former place, before New, and takes it off the returned
    // loans.
    ASSERT_TRUE(book.Undo().ok()); // «Отменить» of the deletion
    EXPECT_EQ(ReadBytes("database.db"),
              QByteArray("\r\nOld:1 May:Ann:CD\r\nNew:2 May:Bob:CD\r\nTyped:3 May:Cy:DVD"));
    EXPECT_TRUE(Loans(false).isEmpty());
}

TEST_F(LoanHooks, ADamagedLoanBookChangesNothingTheUserSees)
{
    // An SQLite file starts with a fixed header, so 4096 letters x cannot be opened as one.
    const QByteArray damaged(4096, 'x');
    WriteBytes("loans.sqlite", damaged);
    TForm1& window = Open("\r\nOld:1 May:Ann:CD");
    Store(window, "New", "2 May", "Bob");
    window.Label17Click();
    window.Label21Click();
    window.ComboBox1->setText("2:OLD");
    window.Label12Click();

    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nNew:2 May:Bob:CD"));
    // The whole list is compared, so one extra dialog about the loan book would fail the test.
    EXPECT_EQ(doubles.dialogs.shown,
              QStringList({QStringLiteral("confirm: Вы уверены, что хотите удалить запись OLD?"),
                           QStringLiteral("message: Запись 2:OLD была успешно удалена!")}));
    EXPECT_FALSE(window.Memo1->Lines().join('\n').contains(QStringLiteral("Журнал")));
    // The damaged file must stay byte for byte, not be replaced by a new book.
    EXPECT_EQ(ReadBytes("loans.sqlite"), damaged);
}

// «Кто взял:» offers the names the loan book knows, those stored since
// included, whatever the case typed.
TEST_F(LoanHooks, WhoTookItOffersTheKnownNames)
{
    TForm1& window =
        Open(EncodeCp1251(QStringLiteral("\r\nДюна:1 мая:Анна Петровна:CD\r\nMatrix:2 мая:Bob:DVD")));
    Store(window, "Алиса", "3 мая", "Андрей");
    EXPECT_EQ(KnownBorrowers(), QStringList({"Bob", "Андрей", "Анна Петровна"}));
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason); // the user goes to the field
    QCoreApplication::sendEvent(window.Edit2, &focusIn);
    QCompleter* completer = window.Edit2->completer();
    ASSERT_NE(completer, nullptr);
    const struct {
        QString typed;
        QStringList offered;
    } cases[] = {
        {"ан", {"Андрей", "Анна Петровна"}},
        {"B", {"Bob"}},
        {"Вера", {}},
    };
    for (const auto& c : cases) {
        completer->setCompletionPrefix(c.typed);
        QStringList offered;
        // setCurrentRow returns false past the last match, which ends the loop; «Вера» matches
        // nothing and leaves the list empty.
        for (int row = 0; completer->setCurrentRow(row); ++row)
            offered.append(completer->currentCompletion());
        EXPECT_EQ(offered, c.offered) << c.typed.toStdString();
    }
}

} // namespace
