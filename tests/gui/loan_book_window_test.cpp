// The loan book window: its tables, the search box, the sorting, and each
// action on real files in a temporary folder.
#include "loan_book_window_fixture.h"
#include "loans/loan_book.h"
#include "main_window_fixture.h"
#include "windows/loan_book_window.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

// A catalogue line holds a title, a date, a borrower and a medium with colons between them. The
// dates of lending there are free text, so they play no part in reckoning what is overdue; the
// tests give real dates through StampDates.
const QString kA = QStringLiteral("Дюна:1 мая:Аня:CD");
const QString kB = QStringLiteral("Matrix:2 мая:Bob:DVD");
// The line break stands before a record and not after it, so the file begins with an empty line
// and ends without a break. The tests that compare bytes rely on this: with kB gone the file must
// be exactly "\r\n" + kA.
const QByteArray kCatalogue = EncodeCp1251("\r\n" + kA + "\r\n" + kB);

// The tests drive the window through its click methods and then look at three places: the widgets,
// the bytes of database.db and a LoanBook of their own on the same file. What the dialogs answer
// is set beforehand in lists such as records, notes, dueDates and emails; what they were opened
// with is found afterwards in lists such as recordsOffered.
class LoanBookWindowTest : public LoanBookWindowFixture {
protected:
    // Puts the catalogue given in place and shows the window on it. This is a different thing from
    // the window's own Open(), which the tests call to have the files read again as they then
    // stand.
    LoanBookWindow& Open(const QByteArray& catalogue = kCatalogue)
    {
        // The class name is needed: this Open hides the one in the base, and an unqualified call
        // would call itself without end.
        return LoanBookWindowFixture::Open(catalogue);
    }
    // database.db with kA and kB, their loans given these dates.
    static void LendWithDates(const QList<LoanBook::RecordDates>& dates)
    {
        // The catalogue comes first because Reconcile makes the loans out of its lines, and
        // StampDates then finds those loans by their lines. Opening the window afterwards with the
        // same catalogue leaves the dates as stamped. A failed ASSERT here leaves this helper
        // only; the test that called it goes on.
        WriteBytes("database.db", kCatalogue);
        LoanBook book;
        ASSERT_TRUE(book.Reconcile().ok());
        ASSERT_TRUE(book.StampDates(dates).ok());
    }
    // kA lent 20 days ago and 6 days overdue, kB lent 3 days ago and due in 11 days.
    static void LendOneOverdue()
    {
        // The dates are counted from the day of the run, so kA is overdue and kB is not whenever
        // the tests are run. Both loans last 14 days: from -20 to -6 and from -3 to +11.
        LendWithDates({{kA, Today().startOfDay().addDays(-20), Today().addDays(-6)},
                       {kB, Today().startOfDay().addDays(-3), Today().addDays(11)}});
    }
    static QDate Today() { return QDate::currentDate(); }
    // Reads the loan from the file through a fresh LoanBook, so a test can tell what was stored
    // from what the table shows. It looks among the loans still out; a returned disc counts as not
    // found. ASSERT needs a void function, hence the EXPECT, the ADD_FAILURE and the empty row
    // returned after it.
    static LoanRow StoredLoan(const QString& title)
    {
        LoanBook book;
        QList<LoanRow> out;
        EXPECT_TRUE(book.LoansOut(out).ok());
        for (const LoanRow& loan : out)
            if (loan.record.title == title)
                return loan;
        ADD_FAILURE() << "no loan " << title.toStdString();
        return {};
    }
};

TEST_F(LoanBookWindowTest, OpeningFollowsTheCatalogueAndCountsWhatIsShown)
{
    LoanBookWindow& w = Open();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Журнал выдачи");
    EXPECT_FALSE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(w.Problem->isVisible());
    EXPECT_EQ(OutTitles(), QStringList({"Дюна", "Matrix"}));
    EXPECT_EQ(w.Shown->text(), "Показано: 2 из 2");
    // Lower case on purpose: the search has to find «Дюна» whatever the case.
    w.Search->setText("дю");
    EXPECT_EQ(OutTitles(), QStringList{"Дюна"});
    EXPECT_EQ(w.Shown->text(), "Показано: 1 из 2");
    // The same text is now looked for among the borrowers, Аня and Bob, and the count is that of
    // the view in front. With the search cleared it says 2 из 2 again, this time meaning two
    // people.
    w.Views->setCurrentIndex(2);
    EXPECT_EQ(w.Shown->text(), "Показано: 0 из 2") << "no borrower is called «дю»";
    w.Search->clear();
    EXPECT_EQ(w.Shown->text(), "Показано: 2 из 2");

    // Nothing selected: only «Восстановить…» can act; nothing to undo yet.
    w.Views->setCurrentIndex(0);
    EXPECT_FALSE(w.ReturnButton->isEnabled());
    EXPECT_FALSE(w.EditButton->isEnabled());
    EXPECT_FALSE(w.NoteButton->isEnabled());
    EXPECT_FALSE(w.UndoButton->isEnabled());
    EXPECT_EQ(w.UndoButton->toolTip(), "Отменять нечего");
    EXPECT_TRUE(w.RestoreButton->isEnabled());

    // A line typed into database.db meanwhile is there at the next opening.
    WriteBytes("database.db", kCatalogue + EncodeCp1251(QStringLiteral("\r\nНовый:3 мая:Вера:CD")));
    w.Open();
    EXPECT_EQ(OutTitles(), QStringList({"Дюна", "Matrix", "Новый"}));
}

// The open window follows a change of either file, whoever made it, without
// being asked, and keeps the row chosen; while nothing changes it reads nothing.
TEST_F(LoanBookWindowTest, TheOpenWindowFollowsEveryChangeAndKeepsTheChosenRow)
{
    LoanBookWindow& w = Open();
    // The second row is chosen, not the first, so that a selection which merely fell back to the
    // top after a new reading would be noticed.
    ASSERT_TRUE(w.OutTable->selectFirst(
        [&w](int row) { return w.OutTable->loans()->rows()[row].record.title == "Matrix"; }));
    QTest::qWait(1500); // what opening itself wrote is followed once, then all is still
    int reads = 0;
    // A reset of the model stands for one reading of the loans. The counter is connected after the
    // first wait, so the reading that follows the opening is not counted.
    QObject::connect(w.OutTable->loans(), &QAbstractItemModel::modelReset, [&reads] { ++reads; });
    QTest::qWait(1500);
    EXPECT_EQ(reads, 0) << "read again while nothing changed";

    // A record stored by the main window or another copy, or typed in by an editor.
    WriteBytes("database.db", kCatalogue + EncodeCp1251(QStringLiteral("\r\nНовый:3 мая:Вера:CD")));
    // qWaitFor runs the event loop and returns as soon as the condition holds; the 3000 ms are the
    // limit, not the usual wait.
    EXPECT_TRUE(QTest::qWaitFor([this] { return OutTitles().contains("Новый"); }, 3000))
        << OutTitles().join(",").toStdString();
    ASSERT_TRUE(w.OutTable->selectedLoan().has_value());
    EXPECT_EQ(w.OutTable->selectedLoan()->record.title, "Matrix");
    EXPECT_EQ(w.Shown->text(), "Показано: 3 из 3");

    // A change of the loan book alone, by another copy.
    const qint64 dune = StoredLoan("Дюна").id;
    {
        // The block closes the second LoanBook before the wait begins, so the change has been made
        // and the file let go by the time the window is expected to notice it.
        LoanBook other;
        ASSERT_TRUE(other.SetNote(dune, QStringLiteral("без коробки")).ok());
    }
    // The row is found by its id and the note is read from the model, so this becomes true only
    // when the window itself has read the new note.
    const auto noteShown = [&w, dune] {
        for (const LoanRow& loan : w.OutTable->loans()->rows())
            if (loan.id == dune)
                return loan.note == QStringLiteral("без коробки");
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(noteShown, 3000));
    EXPECT_EQ(w.OutTable->selectedLoan()->record.title, "Matrix");

    // A hidden window follows nothing; opening it again reads what changed meanwhile.
    w.hide();
    reads = 0;
    // This takes the third record out again, so there is a real difference to notice. That no
    // reset comes is due to the window being hidden and not to an unchanged file.
    WriteBytes("database.db", kCatalogue);
    QTest::qWait(1500);
    EXPECT_EQ(reads, 0);
}

// A long history comes in pages after the window is drawn; the search takes
// in every page, and the whole history ends up in the loan book's order.
TEST_F(LoanBookWindowTest, ALongHistoryComesInPagesThatTheSearchTakesIn)
{
    // The records are made up as «Диск 0» to «Диск 4099», so the number of hits for a search can
    // be worked out by hand.
    QString catalogue;
    for (int i = 0; i < 4100; ++i)
        catalogue += QStringLiteral("\r\nДиск %1:мая:Аня:CD").arg(i);
    LoanBookWindow& w = Open(EncodeCp1251(catalogue));
    ASSERT_EQ(w.OutTable->loans()->rowCount(), 4100);
    const ModelChecks historyChecks(w.ReturnedTable->loans());
    const ModelChecks filterChecks(w.ReturnedTable->filter());
    // With the catalogue emptied, the next opening finds none of the 4100 records in it and takes
    // the discs as returned, which gives a long history in one step.
    WriteBytes("database.db", {});
    w.Open(); // all of them came back
    EXPECT_EQ(w.OutTable->loans()->rowCount(), 0);
    // Checked straight after Open, before the event loop has run again. The later pages need that
    // loop, so at this point a part of the history must still be missing.
    EXPECT_LT(w.ReturnedTable->loans()->rowCount(), 4100) << "the first page only";
    w.Views->setCurrentIndex(1);
    EXPECT_TRUE(w.Shown->text().endsWith("(история загружается…)")) << w.Shown->text().toStdString();
    // The text is sought as it stands, with its space, so «Диск 140» is no hit. The hits are 1 +
    // 10 + 100 = 111, and those from 4000 up show whether pages that arrive after the search was
    // typed are filtered too.
    w.Search->setText("диск 40"); // 40, 400–409, 4000–4099

    // The loading goes on only while events are handled, so the loop keeps handling them until the
    // notice is gone from the count. The 20 seconds keep a loading that has stalled from hanging
    // the test; the check of the text after the loop then fails.
    QElapsedTimer waited;
    waited.start();
    while (w.Shown->text().contains("загружается") && waited.elapsed() < 20000)
        QCoreApplication::processEvents();
    EXPECT_EQ(w.Shown->text(), "Показано: 111 из 4100");
    QList<LoanRow> history;
    {
        LoanBook book;
        ASSERT_TRUE(book.ReturnedLoans(history).ok());
    }
    // The sizes are compared first, with an ASSERT, because the loop below uses one index for both
    // lists. There the ASSERT stops at the first row out of order instead of reporting thousands.
    ASSERT_EQ(w.ReturnedTable->loans()->rowCount(), history.size());
    for (int row = 0; row < history.size(); ++row)
        ASSERT_EQ(w.ReturnedTable->loans()->rows()[row].id, history[row].id) << row;
}

// Follows one disc out of the catalogue and back, watching the file, both tables, the message, the
// undo button and the number of catalogue changes announced. The return and the undo both rewrite
// the catalogue, so the count goes to 1 and then to 2.
TEST_F(LoanBookWindowTest, ReturnThenUndoPutsTheCatalogueBackByteForByte)
{
    LoanBookWindow& w = Open();
    Select("Matrix");
    EXPECT_TRUE(w.ReturnButton->isEnabled());
    w.ReturnClick();
    // The record goes together with the line break before it; no empty line is left where it
    // stood.
    EXPECT_EQ(ReadBytes("database.db"), EncodeCp1251("\r\n" + kA));
    EXPECT_EQ(OutTitles(), QStringList{"Дюна"});
    EXPECT_EQ(ReturnedTitles(), QStringList{"Matrix"});
    EXPECT_EQ(catalogueChanges, 1);
    EXPECT_EQ(w.Said->text(), "Возвращён: «Matrix» (Bob)");
    EXPECT_TRUE(w.UndoButton->isEnabled());
    EXPECT_EQ(w.UndoButton->toolTip(), "Отменить возврат: «Matrix», Bob (Ctrl+Z)");

    // A returned loan cannot be returned or edited, but takes a note.
    Select("Matrix", 1);
    // The second argument of Select is the number of the view, and 1 is the history.
    EXPECT_FALSE(w.ReturnButton->isEnabled());
    EXPECT_FALSE(w.EditButton->isEnabled());
    EXPECT_TRUE(w.NoteButton->isEnabled());

    w.UndoClick();
    // The whole file is compared and not just its records, so the line has to come back in its old
    // place with its old line break.
    EXPECT_EQ(ReadBytes("database.db"), kCatalogue);
    EXPECT_EQ(w.Said->text(), "") << "what was said of the return no longer holds";
    EXPECT_EQ(OutTitles(), QStringList({"Дюна", "Matrix"}));
    EXPECT_TRUE(ReturnedTitles().isEmpty());
    EXPECT_EQ(catalogueChanges, 2);
    EXPECT_FALSE(w.UndoButton->isEnabled());
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.join('\n').toStdString();
}

// Another copy returned a disc after this window's return: «Отменить» takes
// back only the step its tip names, says that it is gone, and then names
// the other copy's step.
TEST_F(LoanBookWindowTest, UndoTakesBackOnlyTheStepItsTipNames)
{
    LoanBookWindow& w = Open();
    Select("Matrix");
    w.ReturnClick();
    ASSERT_EQ(w.UndoButton->toolTip(), "Отменить возврат: «Matrix», Bob (Ctrl+Z)");
    {
        // Stands for another running copy of the program: it has a LoanBook of its own on the same
        // file and the window is not told. «Дюна» is the one loan left, hence the size of 1 and
        // out[0].
        LoanBook other;
        QList<LoanRow> out;
        ASSERT_TRUE(other.LoansOut(out).ok());
        ASSERT_EQ(out.size(), 1);
        ASSERT_TRUE(other.Return(out[0].id).ok());
    }
    // Taken before the click, to show that a refused undo writes nothing to the catalogue.
    const QByteArray bothReturned = ReadBytes("database.db");

    // There is a step that could be undone, namely the other copy's return of «Дюна», but the tip
    // still names «Matrix». The click is refused, and the tip is renewed so that the user sees
    // what the next click will do.
    w.UndoClick();
    EXPECT_EQ(dialogs.shown,
              QStringList{
                  "message: Это действие уже нельзя отменить: после него журнал изменён (возможно, в другой "
                  "копии программы). Отмена теперь относится к последнему изменению."});
    EXPECT_EQ(ReadBytes("database.db"), bothReturned);
    EXPECT_TRUE(OutTitles().isEmpty());
    EXPECT_EQ(w.UndoButton->toolTip(), "Отменить возврат: «Дюна», Аня (Ctrl+Z)");

    // Now the tip and the latest step agree, so the undo goes through. «Дюна» comes back while
    // «Matrix», whose return is the older step, stays returned.
    w.UndoClick();
    EXPECT_EQ(OutTitles(), QStringList{"Дюна"});
    EXPECT_EQ(ReturnedTitles(), QStringList{"Matrix"});
}

// The dialog is asked again after a refusal, until an answer is accepted or the user cancels. The
// cases follow one record through both ends, and through both kinds of refusal: a colon in a field
// and a line the catalogue already has.
TEST_F(LoanBookWindowTest, EditRewritesTheLineAndARefusalKeepsWhatWasTyped)
{
    const LoanRecord colon{"Matrix: Reloaded", "2 мая", "Bob", "DVD"};
    const LoanRecord fixed{"Matrix Reloaded", "2 мая", "Bob", "DVD"};
    const LoanRecord taken{"Дюна", "1 мая", "Аня", "CD"}; // the other record's line
    const struct {
        const char* name;
        // One answer for each time the dialog is opened; an empty optional is a cancel. The
        // refused cases hold two, since the refusal opens the dialog a second time.
        QList<std::optional<LoanRecord>> answers;
        // The second entry is the refused record itself and not the stored one; this is how the
        // test sees that nothing typed was lost.
        QList<LoanRecord> offered; // what the dialog is opened with, each time
        QStringList boxes;
        QByteArray catalogue;
    } cases[] = {
        {"accepted", {fixed}, {LoanRecord::Of(kB)}, {}, EncodeCp1251("\r\n" + kA + "\r\n" + fixed.line())},
        {"cancelled", {std::nullopt}, {LoanRecord::Of(kB)}, {}, kCatalogue},
        {"refused, then fixed",
         {colon, fixed},
         {LoanRecord::Of(kB), colon},
         {"message: Поле «Название CD или DVD» не может содержать двоеточие: оно разделяет поля записи."},
         EncodeCp1251("\r\n" + kA + "\r\n" + fixed.line())},
        {"refused as a duplicate, then cancelled",
         {taken, std::nullopt},
         {LoanRecord::Of(kB), taken},
         {"message: Данная запись уже существует в базе!"},
         kCatalogue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a case would start with the loans and the undo steps of the one before. The
        // catalogue needs no such care, as Open puts it back.
        QFile::remove("loans.sqlite");
        dialogs.shown.clear();
        recordsOffered.clear();
        records = c.answers;
        // Set to zero before the window opens, so the count checked below also shows that opening
        // on a catalogue does not announce a change.
        catalogueChanges = 0;
        LoanBookWindow& w = Open();
        Select("Matrix");
        w.EditClick();
        EXPECT_EQ(recordsOffered, c.offered);
        EXPECT_EQ(dialogs.shown, c.boxes);
        EXPECT_EQ(ReadBytes("database.db"), c.catalogue);
        EXPECT_EQ(catalogueChanges, c.catalogue == kCatalogue ? 0 : 1);
        if (c.catalogue != kCatalogue) {
            EXPECT_TRUE(OutTitles().contains(fixed.title));
            // The tip names the record as it was before the change, «Matrix», although the table
            // already shows «Matrix Reloaded».
            EXPECT_EQ(w.UndoButton->toolTip(), "Отменить изменение записи: «Matrix», Bob (Ctrl+Z)");
        }
    }
}

// A note lives in loans.sqlite, so the catalogue must keep its bytes and the main window has
// nothing to be told. The search then serves as the proof that the note was stored.
TEST_F(LoanBookWindowTest, ANoteIsKeptInTheLoanBookOnly)
{
    LoanBookWindow& w = Open();
    Select("Дюна");
    notes = {QStringLiteral("обещала вернуть к пятнице")};
    w.NoteClick();
    EXPECT_EQ(notesOffered, QStringList{""});
    EXPECT_EQ(ReadBytes("database.db"), kCatalogue);
    EXPECT_EQ(catalogueChanges, 0);
    // Part of a word, in capitals, that occurs in no title, name or date here. The disc can be
    // found by its note alone, whatever the case of the letters.
    w.Search->setText("ПЯТНИЦ");
    EXPECT_EQ(OutTitles(), QStringList{"Дюна"});

    Select("Дюна");
    notes = {std::nullopt}; // cancelled: the note stays
    w.NoteClick();
    EXPECT_EQ(notesOffered.last(), "обещала вернуть к пятнице");
    // The search is still set, so «Дюна» would drop out of the table if the cancelled dialog had
    // emptied the note.
    EXPECT_EQ(OutTitles(), QStringList{"Дюна"});
}

// Every action on a loan has a key its tip names: Ctrl+D «Вернули»; F2, Enter
// or a double click on the row «Изменить»; Ctrl+M «Заметка». Escape and Ctrl+W
// close the window.
TEST_F(LoanBookWindowTest, TheActionsHaveKeysNamedInTheirTipsAndEscapeOrCtrlWClose)
{
    LoanBookWindow& w = Open();
    // Shortcuts are delivered to the active window only, so the keys pressed below would go astray
    // if they were sent sooner.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_TRUE(w.ReturnButton->toolTip().endsWith("(Ctrl+D)")) << w.ReturnButton->toolTip().toStdString();
    EXPECT_TRUE(w.EditButton->toolTip().endsWith("(F2, Enter или двойной щелчок по строке)"))
        << w.EditButton->toolTip().toStdString();
    EXPECT_TRUE(w.NoteButton->toolTip().endsWith("(Ctrl+M)")) << w.NoteButton->toolTip().toStdString();

    Select("Matrix");
    w.OutTable->setFocus();
    const QModelIndex matrix = w.OutTable->currentIndex();
    const struct {
        const char* name;
        std::function<void()> press;
        // Both numbers are running totals over the cases and not counts for one key. After F2,
        // Enter and the double click the record dialog has been opened 3 times, and Ctrl+M must
        // leave it at 3 while the notes go from 0 to 1. The order of the cases therefore matters.
        qsizetype recordsOffered;
        qsizetype notesOffered;
    } cases[] = {
        {"F2", [&] { QTest::keyClick(w.OutTable, Qt::Key_F2); }, 1, 0},
        {"Enter", [&] { QTest::keyClick(w.OutTable, Qt::Key_Return); }, 2, 0},
        {"a double click",
         [&] {
             // visualRect gives coordinates of the viewport, so the mouse events go there and not
             // to the table. The single click comes first, as it does with a real mouse, and must
             // not open the dialog by itself: the total would then be 4.
             const QPoint row = w.OutTable->visualRect(matrix).center();
             QTest::mouseClick(w.OutTable->viewport(), Qt::LeftButton, {}, row);
             QTest::mouseDClick(w.OutTable->viewport(), Qt::LeftButton, {}, row);
         },
         3, 0},
        {"Ctrl+M", [&] { QTest::keyClick(w.OutTable, Qt::Key_M, Qt::ControlModifier); }, 3, 1},
    };
    for (const auto& c : cases) {
        c.press();
        EXPECT_EQ(recordsOffered.size(), c.recordsOffered) << c.name;
        EXPECT_EQ(notesOffered.size(), c.notesOffered) << c.name;
        ASSERT_TRUE(w.SelectedLoan().has_value()) << c.name;
        EXPECT_EQ(w.SelectedLoan()->record.title, "Matrix") << c.name;
    }
    // Ctrl+D comes last because it moves «Matrix» out of the table that the other keys act on.
    QTest::keyClick(w.OutTable, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(ReturnedTitles(), QStringList{"Matrix"});
    EXPECT_EQ(catalogueChanges, 1);

    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        // The key before has closed the window, so it is opened again for the next one.
        w.Open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        // Sent to the search box, because a text field could keep such a key for itself; the
        // window has to close even while the user is typing there.
        QTest::keySequence(w.Search, key);
        EXPECT_FALSE(w.isVisible()) << key.toString().toStdString();
    }
}

// One pass declines the restore and one accepts it. Each begins without backups, makes one by
// returning a disc, and then checks that the files, the table, the message and the announced
// changes all agree with the answer.
TEST_F(LoanBookWindowTest, RestoringABackupAfterTheConfirmation)
{
    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed);
        // Both are removed so that the first click below finds no backup, even in the second pass,
        // and the return starts from a new loan book.
        QDir("backup").removeRecursively();
        QFile::remove("loans.sqlite");
        LoanBookWindow& w = Open();
        dialogs.shown.clear();
        w.RestoreClick();
        // With nothing to restore there is a message and no question. It also shows that opening
        // the window has not made a backup.
        EXPECT_EQ(dialogs.shown, QStringList{"message: Резервных копий нет: папка backup пуста."});

        Select("Matrix");
        w.ReturnClick(); // backs up both files first
        ASSERT_EQ(ReadBytes("database.db"), EncodeCp1251("\r\n" + kA));
        dialogs.shown.clear();
        // The answer to the question asked before anything is overwritten; false must leave the
        // state after the return as it is.
        dialogs.answers = {confirmed};
        catalogueChanges = 0;
        w.RestoreClick();
        ASSERT_FALSE(backupsOffered.isEmpty());
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_TRUE(
            dialogs.shown[0].startsWith("confirm: Восстановить базу и журнал выдачи из резервной копии от "));
        // The backup was taken before the return, so restoring it brings «Matrix» back: 2 discs
        // out and one change announced. Declined, the disc stays returned: 1 out and no change.
        EXPECT_EQ(ReadBytes("database.db"), confirmed ? kCatalogue : EncodeCp1251("\r\n" + kA));
        EXPECT_EQ(OutTitles().size(), confirmed ? 2 : 1);
        EXPECT_EQ(catalogueChanges, confirmed ? 1 : 0);
        EXPECT_EQ(w.Said->text().startsWith("Восстановлено из резервной копии от "), confirmed)
            << w.Said->text().toStdString();
    }
}

// The row is selected first and the files change afterwards, so the window acts on a loan that is
// out of date. It must find this out from the files at the time of the click, give the reason,
// write nothing and read its tables again.
TEST_F(LoanBookWindowTest, AFailedActionSaysWhyAndLosesNothing)
{
    const LoanRecord edited{"Matrix 2", "2 мая", "Bob", "DVD"};
    const struct {
        const char* name;
        std::function<void()> behindTheWindow; // another copy of the program, or a text editor
        std::function<void(LoanBookWindow&)> action;
        QString box;
        QByteArray catalogue;
    } cases[] = {
        {"returned meanwhile",
         [] {
             LoanBook book;
             QList<LoanRow> out;
             ASSERT_TRUE(book.LoansOut(out).ok());
             // The loans out come in the order of the catalogue, so out[1] is «Matrix», the row
             // selected in the window.
             ASSERT_TRUE(book.Return(out[1].id).ok());
         },
         [](LoanBookWindow& w) { w.ReturnClick(); }, "message: Этот диск уже возвращён.",
         EncodeCp1251("\r\n" + kA)},
        {"line changed meanwhile", [] { WriteBytes("database.db", EncodeCp1251("\r\n" + kA)); },
         [](LoanBookWindow& w) { w.EditClick(); },
         "message: Записи этого диска уже нет в базе: её удалили или изменили. Обновите список.",
         EncodeCp1251("\r\n" + kA)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("loans.sqlite");
        dialogs.shown.clear();
        catalogueChanges = 0;
        records = {edited};
        LoanBookWindow& w = Open();
        Select("Matrix");
        // Between this call and the action the test does not run the event loop, so the window
        // gets no chance to follow the change by itself and grey out the button.
        c.behindTheWindow();
        c.action(w);
        EXPECT_EQ(dialogs.shown, QStringList{c.box});
        EXPECT_EQ(ReadBytes("database.db"), c.catalogue);
        // The catalogue did change, but by another hand. The window announces its own successful
        // actions, and this one failed.
        EXPECT_EQ(catalogueChanges, 0);
        EXPECT_FALSE(OutTitles().contains("Matrix")) << "the views are read again";
    }
}

// A due date may be moved either way but not before the day of lending: the day itself is accepted
// and the one before it is refused. A refusal here does not open the dialog again, unlike that of
// an edited record.
TEST_F(LoanBookWindowTest, ExtendGivesALoanANewDueDateAndARefusalSaysWhy)
{
    // These two must agree with the dates LendOneOverdue gives to kA, since the dialog is expected
    // to open with that due date.
    const QDate lent = Today().addDays(-20);
    const QDate due = Today().addDays(-6);
    const struct {
        const char* name;
        std::optional<QDate> answer;
        QStringList boxes;
        QDate dueAfter;
    } cases[] = {
        {"a later day", Today().addDays(7), {}, Today().addDays(7)},
        {"cancelled", std::nullopt, {}, due},
        {"the day of lending", lent, {}, lent},
        {"before the lending",
         lent.addDays(-1),
         {"message: Срок возврата не может быть раньше дня выдачи (" + lent.toString("dd.MM.yyyy") + ")."},
         due},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("loans.sqlite");
        // Runs before the window opens, so the dates are already in the loan book when the table
        // is first read.
        LendOneOverdue();
        dialogs.shown.clear();
        extendOffered.clear();
        dueDates = {c.answer};
        LoanBookWindow& w = Open();
        Select("Дюна");
        ASSERT_TRUE(w.ExtendButton->isEnabled());
        w.ExtendClick();
        ASSERT_EQ(extendOffered.size(), 1);
        EXPECT_EQ(extendOffered[0].record.title, "Дюна");
        EXPECT_EQ(extendOffered[0].dueOn, due);
        EXPECT_EQ(dialogs.shown, c.boxes);
        EXPECT_EQ(StoredLoan("Дюна").dueOn, c.dueAfter);
        // The due date belongs to the loan book alone; the catalogue has no field for it, so there
        // is nothing to write and no change to announce.
        EXPECT_EQ(ReadBytes("database.db"), kCatalogue);
        EXPECT_EQ(catalogueChanges, 0);
        // The table shows the due date the loan book keeps, and the loan stays selected.
        const QModelIndex row = w.OutTable->filter()->index(0, LoansModel::DueColumn);
        EXPECT_EQ(row.data().toString(), c.dueAfter.toString("dd.MM.yyyy"));
        // The title carries a mark exactly when the new date has passed. Moved to +7 days the mark
        // must be gone; left at -6, or set back to -20, it must stay.
        EXPECT_EQ(w.OutTable->filter()->index(0, LoansModel::TitleColumn).data(Qt::DecorationRole).isValid(),
                  c.dueAfter < Today());
        ASSERT_TRUE(w.SelectedLoan().has_value());
        EXPECT_EQ(w.SelectedLoan()->record.title, "Дюна");
    }
}

// The dialog of «Продлить» itself: «+7 дней» and «+14 дней» count from the
// day shown, or from today once that day has passed, and each click adds its
// days again.
TEST_F(LoanBookWindowTest, ExtendDialogCountsItsDaysFromTodayForAnOverdueDisc)
{
    const struct {
        const char* name;
        QDate due;
        QList<int> clicks; // the days of the buttons clicked, in turn
        // For the last case the day shown goes from +3 to +10 and then to +24. For a disc a week
        // overdue the first click gives today + 7; counting from the old date would give today
        // itself.
        QDate chosen;
    } cases[] = {
        {"a week overdue, +7", Today().addDays(-7), {7}, Today().addDays(7)},
        {"a week overdue, +7 twice", Today().addDays(-7), {7, 7}, Today().addDays(14)},
        {"a month overdue, +14", Today().addDays(-30), {14}, Today().addDays(14)},
        {"due today, +7", Today(), {7}, Today().addDays(7)},
        {"due in 3 days, +7 then +14", Today().addDays(3), {7, 14}, Today().addDays(24)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoanRow loan;
        loan.id = 1;
        loan.record = LoanRecord::Of(kDune);
        loan.person = QStringLiteral("Аня");
        loan.lentAt = Today().addDays(-40).startOfDay();
        loan.dueOn = c.due;
        QStringList clicked;
        // extendLoan does not return until its dialog is closed, so the clicks have to be arranged
        // beforehand. The timer fires within the dialog's own event loop, when the dialog is the
        // active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            for (const int days : c.clicks) {
                for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                    // The buttons are found by their text, so a change of the wording has to be
                    // made here too.
                    if (button->text() == QStringLiteral("+%1 дней").arg(days)) {
                        button->click();
                        clicked.append(button->text());
                    }
                }
            }
            dialog->accept();
        });
        const std::optional<QDate> chosen = LoanBookWindow::DialogPrompts().extendLoan(nullptr, loan, 14);
        // Shows that each button asked for was found and clicked once; a wrong date below then
        // points to the reckoning and not to a missing button.
        EXPECT_EQ(clicked.size(), c.clicks.size());
        EXPECT_EQ(chosen, c.chosen) << (chosen ? chosen->toString("dd.MM.yyyy").toStdString() : "none");
    }
}

// «Продлить» needs a loan that is still out; «Напомнить» needs one that is also overdue. The rows
// cover both sides of that, and the returned disc shows that neither button is left on for the
// history.
TEST_F(LoanBookWindowTest, ExtendAndRemindActOnLoansOutAndRemindOnOverdueOnesOnly)
{
    LendOneOverdue();
    LoanBookWindow& w = Open();
    const struct {
        QString title;
        bool extend;
        bool remind;
    } cases[] = {
        {"Дюна", true, true},    // overdue
        {"Matrix", true, false}, // not due yet
    };
    for (const auto& c : cases) {
        Select(c.title);
        EXPECT_EQ(w.ExtendButton->isEnabled(), c.extend) << c.title.toStdString();
        EXPECT_EQ(w.RemindButton->isEnabled(), c.remind) << c.title.toStdString();
    }
    Select("Matrix");
    w.ReturnClick();
    Select("Matrix", 1);
    EXPECT_FALSE(w.ExtendButton->isEnabled()) << "a returned loan";
    EXPECT_FALSE(w.RemindButton->isEnabled()) << "a returned loan";

    // Ctrl+E opens the new due date's dialog for the loan selected.
    Select("Дюна");
    QAction* ctrlE = nullptr;
    // The action is looked up by its shortcut and triggered directly, so this part does not depend
    // on the window being active.
    for (QAction* action : w.actions())
        if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_E))
            ctrlE = action;
    ASSERT_NE(ctrlE, nullptr);
    ctrlE->trigger();
    ASSERT_EQ(extendOffered.size(), 1);
    EXPECT_EQ(extendOffered[0].record.title, "Дюна");
}

TEST_F(LoanBookWindowTest, OnlyTheOverdueLoansWithTheSearchAndOpeningOnThem)
{
    QString catalogue = "\r\n" + kA + "\r\n" + kB + QStringLiteral("\r\nДюна 2:7 мая:Вера:CD");
    WriteBytes("database.db", EncodeCp1251(catalogue));
    {
        LoanBook book;
        ASSERT_TRUE(book.Reconcile().ok());
        ASSERT_TRUE(
            book.StampDates({{kA, std::nullopt, Today().addDays(-2)},
                             {kB, std::nullopt, Today().addDays(-9)},
                             {QStringLiteral("Дюна 2:7 мая:Вера:CD"), std::nullopt, Today().addDays(3)}})
                .ok());
    }
    LoanBookWindow& w = Open(EncodeCp1251(catalogue));
    EXPECT_EQ(OutTitles(), QStringList({"Дюна", "Matrix", "Дюна 2"}));
    w.OverdueOnly->setChecked(true);
    EXPECT_EQ(OutTitles(), QStringList({"Дюна", "Matrix"}));
    EXPECT_EQ(w.Shown->text(), "Показано: 2 из 3");
    w.Search->setText("дюна");
    // The search alone would match «Дюна» and «Дюна 2», the box alone «Дюна» and «Matrix». Just
    // one loan passes both, which shows that the two conditions are joined.
    EXPECT_EQ(OutTitles(), QStringList{"Дюна"});
    w.OverdueOnly->setChecked(false);
    EXPECT_EQ(OutTitles(), QStringList({"Дюна", "Дюна 2"}));
    w.Views->setCurrentIndex(1);
    EXPECT_FALSE(w.OverdueOnly->isEnabled()) << "it filters «На руках» only";

    // From the tray's notice: «На руках», every overdue loan whatever was
    // searched, the first one selected.
    w.hide();
    // Everything this call has to set stands the other way at this moment: the window is hidden on
    // the history view, the box is off and the search still holds «дюна». With that search left in
    // place «Matrix» would be missing below.
    w.OpenOnOverdue();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Views->currentIndex(), 0);
    EXPECT_TRUE(w.OverdueOnly->isChecked());
    EXPECT_TRUE(w.Search->text().isEmpty());
    EXPECT_EQ(OutTitles(), QStringList({"Дюна", "Matrix"}));
    ASSERT_TRUE(w.SelectedLoan().has_value());
    EXPECT_EQ(w.SelectedLoan()->record.title, "Дюна");
    EXPECT_TRUE(w.RemindButton->isEnabled());
}

// The reminder goes to the address the loan book has. Without one the window asks, checks what was
// typed, stores it with the borrower and then sends. The cases cover a known address, one given at
// once, one refused and given again, and none given.
TEST_F(LoanBookWindowTest, RemindMailsTheBorrowerAndAsksForAnAddressItDoesNotKnow)
{
    const QString lentOn = Today().addDays(-20).toString("dd.MM.yyyy");
    const QString dueOn = Today().addDays(-6).toString("dd.MM.yyyy");
    const QString subject = "Напоминание: диск «Дюна»";
    // The wording a new loan book starts with, filled in for this loan: 6 days overdue, from a due
    // date of today - 6. A change of the default text has to be made here as well.
    const QString body = "Здравствуйте, Аня!\n\n" + lentOn +
                         " вы взяли у меня диск «Дюна». Срок возврата был " + dueOn +
                         ", просрочка — 6 дн.\nВерните его, пожалуйста.\n";
    const struct {
        const char* name;
        QString known; // the address the loan book has
        QList<std::optional<QString>> typed;
        QStringList asked; // who the address was asked for
        QStringList boxes;
        QString sentTo; // empty: nothing sent
    } cases[] = {
        {"known", "anya@example.org", {}, {}, {}, "anya@example.org"},
        {"asked and kept", "", {" anya@mail.example "}, {"Аня"}, {}, "anya@mail.example"},
        {"refused, then given",
         "",
         {"anya at home", "anya@home.example"},
         {"Аня", "Аня"},
         {"message: Адрес почты «anya at home» не похож на адрес: нужен простой адрес вида имя@example.org — "
          "один знак @, буквы, цифры, точки, «-», «_» и «+», без пробелов; имя и домен не начинаются с "
          "точки или «-»."},
         "anya@home.example"},
        {"not given", "", {std::nullopt}, {"Аня"}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("loans.sqlite");
        LendOneOverdue();
        // Read before the window opens, for the personId: contacts belong to the person and not to
        // the loan.
        const LoanRow loan = StoredLoan("Дюна");
        if (!c.known.isEmpty()) {
            LoanBook book;
            ASSERT_TRUE(book.SetContacts(loan.personId, "+7 900 000-00-00", c.known, "соседка").ok());
        }
        dialogs.shown.clear();
        mail.sent.clear();
        emailAskedFor.clear();
        emails = c.typed;
        LoanBookWindow& w = Open();
        Select("Дюна");
        w.RemindClick();
        EXPECT_EQ(emailAskedFor, c.asked);
        EXPECT_EQ(dialogs.shown, c.boxes);
        // No address means no letter, and the checks of the letter and of the stored contacts do
        // not apply, so the case ends here.
        if (c.sentTo.isEmpty()) {
            EXPECT_TRUE(mail.sent.empty());
            continue;
        }
        ASSERT_EQ(mail.sent.size(), 1u);
        EXPECT_EQ(mail.sent[0].recipient, c.sentTo);
        EXPECT_EQ(mail.sent[0].subject, subject);
        EXPECT_EQ(mail.sent[0].body, body);
        EXPECT_TRUE(mail.sent[0].attachmentPath.isEmpty());
        // The address is kept for the next reminder, the other contacts as they were.
        LoanBook book;
        QList<PersonRow> people;
        ASSERT_TRUE(book.People(people).ok());
        const auto anya = std::find_if(people.cbegin(), people.cend(),
                                       [&](const PersonRow& person) { return person.id == loan.personId; });
        ASSERT_NE(anya, people.cend());
        EXPECT_EQ(anya->email, c.sentTo);
        // Storing an address must not wipe the other contacts. Where the loan book knew the
        // borrower the phone is still there; where nothing was known it stays empty.
        EXPECT_EQ(anya->phone, c.known.isEmpty() ? "" : "+7 900 000-00-00");
        ASSERT_TRUE(w.SelectedLoan().has_value());
        EXPECT_EQ(w.SelectedLoan()->record.title, "Дюна");
    }
}

TEST_F(LoanBookWindowTest, AReminderThatCannotBeHandedOverSaysWhyInWords)
{
    LendOneOverdue();
    {
        LoanBook book;
        ASSERT_TRUE(book.SetContacts(StoredLoan("Дюна").personId, "", "anya@example.org", "").ok());
    }
    mail.failure = "не найдена почтовая программа";
    LoanBookWindow& w = Open();
    Select("Дюна");
    w.RemindClick();
    // The mail double notes the letter even when it is told to fail, so 1 means that it was tried
    // once and not that it was delivered. The reason it gives becomes the end of the message
    // shown.
    EXPECT_EQ(mail.sent.size(), 1u);
    EXPECT_EQ(dialogs.shown, QStringList{"message: Письмо не отправлено: не найдена почтовая программа."});
}

TEST_F(LoanBookWindowTest, TheSettingsGoThroughTheirDialogIntoTheLoanBook)
{
    LoanSettings changed;
    changed.loanPeriodDays = 21;
    changed.remindersOn = false;
    changed.reminderHour = 18;
    changed.reminderSubject = "Верни {название}";
    changed.reminderBody = "{кто}, срок был {срок}.";
    LoanSettings badHour = changed;
    // Differs from the accepted settings in the hour alone, so the hour must be the cause of the
    // refusal. 24 is the first value past the end of the range 0 to 23.
    badHour.reminderHour = 24;
    const struct {
        const char* name;
        std::optional<LoanSettings> answer;
        LoanSettings stored;
        QStringList boxes;
        int changes; // calls of the settings' callback
    } cases[] = {
        {"changed", changed, changed, {}, 1},
        {"cancelled", std::nullopt, LoanSettings{}, {}, 0},
        {"unchanged", LoanSettings{}, LoanSettings{}, {}, 0},
        {"refused", badHour, LoanSettings{}, {"message: Час напоминания должен быть от 0 до 23."}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("loans.sqlite");
        dialogs.shown.clear();
        settingsOffered.clear();
        settingsChanges = 0;
        settingsAnswers = {c.answer};
        LoanBookWindow& w = Open();
        ASSERT_TRUE(w.SettingsButton->isEnabled());
        w.SettingsClick();
        EXPECT_EQ(settingsOffered, QList<LoanSettings>{LoanSettings{}}) << "the defaults of a new loan book";
        EXPECT_EQ(dialogs.shown, c.boxes);
        EXPECT_EQ(settingsChanges, c.changes);
        LoanSettings stored;
        // Read through a LoanBook of the test's own, so it is the file that is checked and not
        // what the window remembers.
        LoanBook book;
        ASSERT_TRUE(book.ReadSettings(stored).ok());
        EXPECT_EQ(stored, c.stored);
    }

    // What was stored is what the dialog is opened with the next time.
    settingsOffered.clear();
    settingsAnswers = {changed};
    // This is the window of the last case, whose settings were refused, so the loan book still
    // holds the defaults. The first click stores the new ones; the second is cancelled and serves
    // to see what the dialog is opened with.
    window->SettingsClick();
    settingsAnswers = {std::nullopt};
    window->SettingsClick();
    ASSERT_EQ(settingsOffered.size(), 2);
    EXPECT_EQ(settingsOffered[1], changed);
}

// Tab goes from the search box to the table and on to «Вернули», as before
// the due dates; the new buttons sit with their neighbours.
TEST_F(LoanBookWindowTest, TabGoesFromTheSearchToTheTableAndThroughTheButtonsInTheirRow)
{
    LoanBookWindow& w = Open();
    const QList<QWidget*> expected{w.Search,        w.OutTable,    w.ReturnButton,  w.EditButton,
                                   w.ExtendButton,  w.NoteButton,  w.RemindButton,  w.UndoButton,
                                   w.RestoreButton, w.OverdueOnly, w.SettingsButton};
    // The focus chain also runs through widgets that are not of interest here, so those are passed
    // over and the order of the rest is compared. The chain is a ring: the walk ends when it comes
    // back to the search box.
    QList<QWidget*> order;
    QWidget* next = w.Search;
    do {
        if (expected.contains(next))
            order.append(next);
        next = next->nextInFocusChain();
    } while (next != w.Search);
    EXPECT_EQ(order, expected);
}

// The contrast of two colours as WCAG reckons it: 1 for the same, 21 for black on white.
double Contrast(QColor first, QColor second)
{
    // The relative luminance of a colour, from 0 for black to 1 for white, as the three weights
    // add up to 1. Channels are stored with a gamma curve and have to be made linear before they
    // are weighted.
    const auto luminance = [](QColor colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double lighter = std::max(luminance(first), luminance(second));
    const double darker = std::min(luminance(first), luminance(second));
    // The 0.05 keeps the divisor above zero for black and gives the ends of the scale: white on
    // black is 1.05 / 0.05 = 21. Against black a ratio of 3 needs a luminance of 0.1, since 0.15 /
    // 0.05 = 3.
    return (lighter + 0.05) / (darker + 0.05);
}

// The strongest contrast against the black background among the pixels that
// differ between the two pictures of a control; 1 when none differ.
double StrongestChange(const QImage& before, const QImage& after)
{
    double strongest = 1;
    // Pictures of different sizes cannot be compared pixel by pixel. They count as no change,
    // which makes the caller's check fail instead of reading outside a picture.
    if (before.size() != after.size())
        return strongest;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                strongest = std::max(strongest, Contrast(after.pixelColor(x, y), Qt::black));
    return strongest;
}

// Takes a picture of each control without and with the focus and asks that some pixel which
// changed reach a contrast of 3 with black. A mark that is drawn but too dark to see fails as
// surely as a missing one.
TEST_F(LoanBookWindowTest, TheControlWithTheFocusIsMarkedWellAgainstTheBlack)
{
    LoanBookWindow& w = Open();
    QApplication::setActiveWindow(&w);
    // A current row gives the table something to draw its focus on, and it enables «Вернули» and
    // «Изменить», which are off while nothing is selected. The loop demands that its controls be
    // enabled.
    w.OutTable->setCurrentIndex(w.OutTable->model()->index(0, 0));
    const QList<QWidget*> controls{w.OutTable,       w.ReturnButton, w.EditButton,   w.OverdueOnly,
                                   w.SettingsButton, w.FileButton,   w.RestoreButton};
    for (QWidget* control : controls) {
        const auto* button = qobject_cast<QAbstractButton*>(control);
        SCOPED_TRACE(button != nullptr ? button->text().toStdString() : control->metaObject()->className());
        ASSERT_TRUE(control->isEnabled() && control->isVisible());
        // The focus is first moved away, as the control before or the opening may have left it
        // here; the first picture would otherwise already show the mark. The events are handled so
        // that the repaint is done before the picture is taken.
        w.Search->setFocus();
        QCoreApplication::processEvents();
        const QImage unfocused = control->grab().toImage();
        // The focus is given as the Tab key gives it, since a style may draw the mark only when
        // the keyboard was used.
        control->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(control->hasFocus());
        EXPECT_GE(StrongestChange(unfocused, control->grab().toImage()), 3.0);
    }
}

// The controls a screen reader says, each shown control of a window below
// `node`, a table's cells being read as the table.
void ExpectControlsNamed(QAccessibleInterface* node, const QString& view, int& read)
{
    // The roles that must have a name. Other roles, such as plain containers, are walked through
    // without being checked, since a screen reader's user does not act on them.
    static const QList<QAccessible::Role> controls{
        QAccessible::Table,        QAccessible::PushButton,  QAccessible::ButtonMenu,  QAccessible::CheckBox,
        QAccessible::EditableText, QAccessible::ComboBox,    QAccessible::PageTabList, QAccessible::PageTab,
        QAccessible::Splitter,     QAccessible::RadioButton, QAccessible::SpinBox};
    for (int index = 0; index < node->childCount(); ++index) {
        QAccessibleInterface* child = node->child(index);
        // A hidden child is skipped with everything below it, so the controls of the tabs not in
        // front are not checked until their own tab is.
        if (child == nullptr || child->state().invisible)
            continue;
        if (controls.contains(child->role())) {
            // The count goes by reference through the whole descent, so the caller gets the number
            // for the window and can tell a good result from an empty walk.
            ++read;
            EXPECT_FALSE(child->text(QAccessible::Name).trimmed().isEmpty())
                << view.toStdString() << ": " << child->object()->metaObject()->className() << " unnamed";
        }
        if (child->role() != QAccessible::Table)
            ExpectControlsNamed(child, view, read);
    }
}

TEST_F(LoanBookWindowTest, AScreenReaderNamesEveryControlOfEveryView)
{
    LoanBookWindow& w = Open();
    for (int view = 0; view < w.Views->count(); ++view) {
        w.Views->setCurrentIndex(view);
        int read = 0;
        ExpectControlsNamed(QAccessible::queryAccessibleInterface(&w), w.Views->tabText(view), read);
        // Without a lower limit the test would pass if the accessibility tree were empty, as no
        // unnamed control would then be found.
        EXPECT_GE(read, 8) << w.Views->tabText(view).toStdString() << ": the controls were not read";
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.OutTable)->text(QAccessible::Name), "На руках");
}

// Whether the file is damaged or cannot be written, the window still opens, says why at the top
// and leaves both files as they were. A read-only book can still be read, so its loans are listed;
// a damaged one lists nothing.
TEST_F(LoanBookWindowTest, ALoanBookThatCannotBeUsedIsReportedInTheWindow)
{
    const struct {
        const char* name;
        std::function<void()> prepare;
        bool listsLoans;
    } cases[] = {
        {"damaged", [] { WriteBytes("loans.sqlite", QByteArray(4096, 'x')); }, false},
        {"read-only",
         [] {
             LoanBook book;
             ASSERT_TRUE(book.Reconcile().ok());
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("loans.sqlite");
        // Runs before Open, so Reconcile takes its loans from the catalogue already in the folder.
        // The file must also exist before its permissions can be taken away.
        c.prepare();
        if (std::string(c.name) == "read-only")
            QFile::setPermissions("loans.sqlite", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        const QByteArray before = ReadBytes("loans.sqlite");
        LoanBookWindow& w = Open();
        EXPECT_TRUE(w.Problem->isVisible());
        const LoanResult expected(std::string(c.name) == "damaged" ? LoanProblem::Damaged
                                                                   : LoanProblem::ReadOnly);
        EXPECT_EQ(w.Problem->text(), expected.text());
        EXPECT_EQ(OutTitles().size(), c.listsLoans ? 2 : 0);
        // With a loan selected the buttons below would normally be on, so their being off is due
        // to the book and not to an empty selection.
        if (c.listsLoans)
            Select("Matrix");
        for (QPushButton* button : {w.ReturnButton, w.EditButton, w.NoteButton, w.UndoButton, w.ExtendButton,
                                    w.RemindButton, w.SettingsButton})
            EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        // A damaged file is mended by a restore; a read-only one is not to be written.
        EXPECT_EQ(w.RestoreButton->isEnabled(), std::string(c.name) == "damaged");
        EXPECT_EQ(ReadBytes("loans.sqlite"), before);
        EXPECT_EQ(ReadBytes("database.db"), kCatalogue);
        // Made writable again, so that the file can be removed afterwards on systems that refuse
        // to delete a read-only one.
        QFile::setPermissions("loans.sqlite", QFile::ReadOwner | QFile::WriteOwner);
    }
}

// Three loans of two people, one of them returned, so the two counts differ for Bob: 0 out now, 1
// borrowed. For Аня both are 2.
TEST_F(LoanBookWindowTest, TheBorrowersViewShowsTheSelectedPersonsLoans)
{
    LoanBookWindow& w =
        Open(EncodeCp1251("\r\n" + kA + "\r\n" + kB + QStringLiteral("\r\nДругой:3 мая:Аня:DVD")));
    Select("Matrix");
    w.ReturnClick();
    w.Views->setCurrentIndex(2);
    // The people are ordered by name and Bob, in Latin letters, comes before Аня. Rows 0 and 1
    // below rest on this order.
    EXPECT_EQ(ColumnTexts(*w.PeopleTable->filter(), PeopleModel::NameColumn), QStringList({"Bob", "Аня"}));
    EXPECT_EQ(ColumnTexts(*w.PeopleTable->filter(), PeopleModel::OutNowColumn), QStringList({"0", "2"}));
    EXPECT_EQ(ColumnTexts(*w.PeopleTable->filter(), PeopleModel::BorrowedColumn), QStringList({"1", "2"}));
    w.PeopleTable->setCurrentIndex(w.PeopleTable->filter()->index(0, 0));
    EXPECT_EQ(ColumnTexts(*w.PersonHistoryTable->filter(), LoansModel::TitleColumn), QStringList{"Matrix"});
    w.PeopleTable->setCurrentIndex(w.PeopleTable->filter()->index(1, 0));
    EXPECT_EQ(ColumnTexts(*w.PersonHistoryTable->filter(), LoansModel::TitleColumn),
              QStringList({"Дюна", "Другой"}));

    // A note from the borrower's history.
    w.PersonHistoryTable->setCurrentIndex(w.PersonHistoryTable->filter()->index(1, 0));
    EXPECT_TRUE(w.NoteButton->isEnabled());
    notes = {QStringLiteral("без коробки")};
    w.NoteClick();
    LoanBook book;
    QList<LoanRow> out;
    ASSERT_TRUE(book.LoansOut(out).ok());
    ASSERT_EQ(out.size(), 2);
    // Аня's two loans come in the order of the catalogue, so the second row of her history and
    // out[1] are both «Другой».
    EXPECT_EQ(out[1].note, "без коробки");
}

TEST_F(LoanBookWindowTest, TheWindowKeepsItsSizeAndPlace)
{
    {
        LoanBookWindow& w = Open();
        w.setGeometry(120, 90, 900, 410);
        w.hide();
    }
    // The window is destroyed and not just hidden, so the one opened next is built anew and can
    // know the size only from the settings file.
    window.reset();
    LoanBookWindow& again = Open();
    EXPECT_EQ(again.size(), QSize(900, 410));
    EXPECT_TRUE(QFile::exists(kLoanBookWindowSettingsFile));
}

// The main window opens the loan book from the tray's menu and by Ctrl+J,
// and its selector follows the window's actions.
class MainWindowLoanBook : public MainWindowTest {};

TEST_F(MainWindowLoanBook, TheTrayItemAndCtrlJOpenOneWindowAndItsActionsRefreshTheSelector)
{
    WriteConfig({"0", "no", "disabled", "yes", "10000", "no", "no", "255"});
    WriteBytes("database.db", kCatalogue);
    TForm1& main = Start();
    EXPECT_EQ(main.LoanBookWindowShown(), nullptr) << "made at the first opening";
    main.Tray().N5->trigger();
    LoanBookWindow* window = main.LoanBookWindowShown();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Hidden so that Ctrl+J has something to do; that it is visible afterwards is then the work of
    // the shortcut.
    window->hide();

    QShortcut* ctrlJ = nullptr;
    for (QShortcut* shortcut : main.findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_J))
            ctrlJ = shortcut;
    ASSERT_NE(ctrlJ, nullptr);
    // The signal is sent directly, without a key press, so the main window need not be active.
    emit ctrlJ->activated();
    EXPECT_EQ(main.LoanBookWindowShown(), window) << "one window, raised again";
    EXPECT_TRUE(window->isVisible());

    main.Label17Click();
    // Counted before the return, as the selector holds more than the two records might suggest;
    // what matters is that exactly one entry goes.
    const int before = main.ComboBox1->count();
    window->Views->setCurrentIndex(0);
    // Row 1 is «Matrix», the second record of the catalogue.
    window->OutTable->setCurrentIndex(window->OutTable->filter()->index(1, 0));
    window->ReturnClick();
    EXPECT_EQ(main.ComboBox1->count(), before - 1);
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty()) << doubles.dialogs.shown.join('\n').toStdString();
}

// Where no tray can show the notice of overdue discs, its box offers to open
// the loan book on them, as a click on the notice does.
TEST_F(MainWindowLoanBook, WithoutATrayTheOverdueBoxOffersToOpenTheLoanBook)
{
    for (const bool opened : {false, true}) {
        SCOPED_TRACE(opened);
        QFile::remove("loans.sqlite");
        WriteConfig({"0", "no", "disabled", "yes", "10000", "no", "no", "255"});
        WriteBytes("database.db", kCatalogue);
        {
            LoanBook book;
            ASSERT_TRUE(book.Reconcile().ok());
            const QDate today = QDate::currentDate();
            // kA alone is given a due date that has passed, so the box has to speak of 1 disc.
            ASSERT_TRUE(book.StampDates({{kA, today.startOfDay().addDays(-20), today.addDays(-6)}}).ok());
        }
        doubles.screen.notificationArea = false;
        doubles.dialogs.shown.clear();
        doubles.dialogs.answers = {opened};
        TForm1& main = Start();
        // The box does not come up within Start itself but once events are handled, hence the wait
        // of up to 5 seconds.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !doubles.dialogs.shown.isEmpty(); }, 5000));
        EXPECT_TRUE(doubles.dialogs.shown[0].startsWith("confirm: Просрочено: 1 диск"))
            << doubles.dialogs.shown[0].toStdString();
        EXPECT_TRUE(doubles.dialogs.shown[0].endsWith("\n\nОткрыть журнал выдачи?"));
        LoanBookWindow* window = main.LoanBookWindowShown();
        // When the offer is declined the window may not have been made at all, so the pointer is
        // checked before it is used.
        EXPECT_EQ(window != nullptr && window->isVisible(), opened);
        if (opened) {
            EXPECT_TRUE(window->OverdueOnly->isChecked());
        }
        // The main window is closed down before the next pass removes loans.sqlite and starts
        // another one with the other answer.
        form.reset();
    }
}

} // namespace
