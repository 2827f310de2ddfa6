#include "catalogue/catalogue.h"
#include "catalogue/selector.h"
#include "main_window_fixture.h"
#include "support/paint_counter.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

// The text the selector holds while nothing is chosen. Reading ignores it, and deleting treats it
// as a record that does not exist.
const QString kPlaceholder = QStringLiteral("ВЫБЕРИТЕ ФАЙЛ");
const QString kSeparator(99, u'-');

// The five panel lines that one complete record produces, the separator included. Tests with many
// records count on this five.
QStringList Block(const QString& title, const QString& when, const QString& who, const QString& kind)
{
    return {QStringLiteral("Название: ") + title, QStringLiteral("Когда взят: ") + when,
            QStringLiteral("Кем взят: ") + who, QStringLiteral("Тип диска: ") + kind, kSeparator};
}

class CatalogueCommands : public MainWindowTest {
protected:
    // A running main window with the log on; deletion allowed when asked.
    TForm1& Open(const QByteArray& catalogue, bool deleteEnabled = false, bool logEnabled = true)
    {
        // The settings are read by position: the second allows deletion and the sixth turns the
        // log on. They are written before the window starts, as are the catalogue and the log.
        WriteConfig({"0", deleteEnabled ? "yes" : "no", "disabled", "yes", "10000", logEnabled ? "yes" : "no",
                     "no", "255"});
        WriteBytes("database.db", catalogue);
        WriteBytes("kodrel.log", "");
        TForm1& window = Start();
        // Start-up may leave lines in the panel, boxes and log entries of its own. All three are
        // emptied before the test begins.
        window.Memo1->Clear();
        doubles.dialogs.shown.clear();
        WriteBytes("kodrel.log", "");
        // Set after start-up, so that a stamp of 12:00:00 can only have been taken by a command of
        // the test.
        doubles.clock.time = "12:00:00";
        return window;
    }
    // The order is title, date, person, as in a stored record. The fields on the window are
    // numbered otherwise: Edit3 holds the date and Edit2 the person.
    void Fill(TForm1& window, const QString& title, const QString& when, const QString& who)
    {
        window.Edit1->setText(title);
        window.Edit3->setText(when);
        window.Edit2->setText(who);
    }
};

// Makes every write of this process fail, as on a full disk; also for root.
class WritesFail {
public:
    WritesFail()
    {
        // Passing the file size limit raises SIGXFSZ, which by default ends the process. It is
        // ignored before the limit is lowered, so that a write fails with an error code instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit none = previous_;
        // Only the soft limit goes to zero. The hard limit stays as it was, because a process
        // without privileges could not raise that one again.
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~WritesFail()
    {
        // The limit goes back first and the signal handler second; the other way round, a write in
        // between could end the process.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(CatalogueCommands, WriteStoresRecordsInTheLayoutAndRefusesDuplicates)
{
    TForm1& window = Open("");
    Fill(window, QStringLiteral("Диск"), "1 May", "Ann");
    window.Label7Click(); // no radio button ever checked: CD
    Fill(window, "B", "2 May", "Bob");
    // Moving the mouse over a radio button is enough to choose it, without a click.
    window.RadioButton2MouseMove();
    EXPECT_EQ(window.Label14->Caption(), "DVD");
    EXPECT_FALSE(window.Label14->isHidden());
    window.Label7Click();
    Fill(window, QStringLiteral("Диск"), "1 May", "Ann");
    // The kind belongs to the comparison: the same title, date and person were stored as CD, so
    // the DVD is added as a third record.
    window.Label7Click(); // still DVD: a different record
    window.RadioButton1MouseMove();
    window.Label7Click(); // CD again: a duplicate, with other records in between
    EXPECT_EQ(doubles.dialogs.shown,
              QStringList{QStringLiteral("message: Данная запись уже существует в базе!")});
    // The line break goes in front of each record and none follows the last one. The Cyrillic
    // title is stored in Windows-1251, one byte a letter.
    EXPECT_EQ(
        ReadBytes("database.db"),
        QByteArray("\r\n\xC4\xE8\xF1\xEA:1 May:Ann:CD\r\nB:2 May:Bob:DVD\r\n\xC4\xE8\xF1\xEA:1 May:Ann:DVD"));
    EXPECT_TRUE(window.Memo1->Lines().isEmpty());
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray("")) << "storing writes no entry";
    EXPECT_EQ(window.ComboBox1->Items(), QStringList{}) << "the selector learns of it at its next load";
    // The command takes a new stamp even though it writes no log entry.
    EXPECT_EQ(program.log.stamp().time, "12:00:00");
}

TEST_F(CatalogueCommands, WriteNeedsAllThreeFieldsButBlanksCount)
{
    TForm1& window = Open("");
    // Each row leaves out a different field, so each of the three must be enough to refuse the
    // record.
    const QStringList empties[] = {{"", "w", "p"}, {"t", "", "p"}, {"t", "w", ""}};
    for (const QStringList& fields : empties) {
        Fill(window, fields[0], fields[1], fields[2]);
        window.Label7Click();
    }
    EXPECT_EQ(window.Memo1->Lines(),
              QStringList(3, QStringLiteral("Одно или несколько полей не заполнены!")));
    EXPECT_EQ(ReadBytes("database.db"), QByteArray(""));
    // A single space is not empty: the record is stored with its blanks untrimmed.
    Fill(window, " ", " ", " ");
    window.Label7Click();
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\n : : :CD"));
}

TEST_F(CatalogueCommands, WriteToAMissingCatalogueIsReported)
{
    TForm1& window = Open("");
    // Removed after start-up, so the store itself meets the missing file. It must report that and
    // not create a new catalogue.
    QFile::remove("database.db");
    Fill(window, "t", "w", "p");
    window.Label7->OnClick();
    EXPECT_EQ(doubles.dialogs.shown, QStringList{"error: File not found"});
    EXPECT_FALSE(QFile::exists("database.db"));
}

// A catalogue over the size cap cannot be read: storing into it is refused
// with the cause, also for a record it holds, and the panel names the cause
// where an empty catalogue would say "База данных пуста. Ошибка 400".
TEST_F(CatalogueCommands, ACatalogueThatCannotBeReadIsNamedAndNotStoredInto)
{
    QByteArray catalogue = "\r\nDisc:1 May:Ann:CD\r\n";
    // Pads the catalogue to exactly one byte over the limit. It begins with the very record the
    // test tries to store, so a program that looked for duplicates first would show the wrong
    // message.
    catalogue += QByteArray(static_cast<qsizetype>(kCatalogueSizeLimit) + 1 - catalogue.size(), 'x');
    TForm1& window = Open(catalogue);
    const QString cause = QStringLiteral("База данных не прочитана: файл database.db больше 32 МБ.");
    for (int attempt = 0; attempt < 2; ++attempt) {
        Fill(window, "Disc", "1 May", "Ann");
        window.Label7->OnClick();
    }
    EXPECT_EQ(doubles.dialogs.shown, QStringList(2, QStringLiteral("error: Запись не сохранена. ") + cause));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both catalogues, over 32 MB each,
    // on a failure.
    EXPECT_TRUE(ReadBytes("database.db") == catalogue) << "nothing appended";

    window.Label21Click();
    EXPECT_EQ(window.Memo1->Lines(), QStringList{cause});
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray("")) << "nothing was read";
    // A refresh empties the selector and names the cause once while nothing else is added.
    window.Memo1->Clear();
    window.Label17Click();
    window.Timer3Timer();
    EXPECT_EQ(window.Memo1->Lines(), QStringList{cause});
    EXPECT_EQ(window.ComboBox1->Items(), QStringList{});

    // A missing catalogue is an empty one.
    QFile::remove("database.db");
    window.Label21Click();
    // The listing empties the panel before it writes, so the cause shown earlier is gone.
    EXPECT_EQ(window.Memo1->Lines(), QStringList{QStringLiteral("База данных пуста. Ошибка 400")});
}

TEST_F(CatalogueCommands, ReadShowsTheChosenRecordAndLogsIt)
{
    TForm1& window = Open("\r\nDisc:1 May:Ann:DVD\r\nShort:today\r\n:::");
    window.Label17Click();
    // The line of colons has no title and gets no item, though it can still be read by its number.
    EXPECT_EQ(window.ComboBox1->Items(), (QStringList{"2:DISC", "3:SHORT"}));
    // The selector turns its text into upper case, which is why the log names 2:DISC.
    window.ComboBox1->setText("2:disc");
    window.Label6Click();
    window.ComboBox1->setText("3:SHORT");
    window.Label6Click();
    // The number is what stands before the first colon, or the whole text when there is none.
    window.ComboBox1->setText("4"); // a line of colons only
    window.Label6Click();
    // "Short:today" has only two fields, so fixed texts stand in for the person and the kind. A
    // line of colons alone counts as empty and gives the message of an empty catalogue, yet all
    // three reads are logged as successful.
    EXPECT_EQ(window.Memo1->Lines(), Block("Disc", "1 May", "Ann", "DVD") +
                                         Block("Short", "today", QStringLiteral("Личность не установлена"),
                                               QStringLiteral("Тип диска не указан")) +
                                         QStringList{QStringLiteral("База данных пуста. Ошибка 400")});
    EXPECT_EQ(LogText(), QStringLiteral("15.12.2026 12:00:00 Запись 2:DISC успешно прочитан!\r\n"
                                        "15.12.2026 12:00:00 Запись 3:SHORT успешно прочитан!\r\n"
                                        "15.12.2026 12:00:00 Запись 4 успешно прочитан!\r\n"));
    EXPECT_EQ(window.ComboBox1->text(), "4");
}

TEST_F(CatalogueCommands, ReadThatNamesNoRecord)
{
    const struct {
        QString text;
        QString error; // empty: no box
    } cases[] = {
        {kPlaceholder, ""},
        {"", ""},
        {"ABC", "error: 'ABC' is not a valid integer value"},
        {"OLD.CD", "error: 'OLD.CD' is not a valid integer value"},
        {"1001:X", "error: Range check error"},
        {"0:X", "error: Range check error"},
    };
    TForm1& window = Open("\r\nDisc:1 May:Ann:DVD");
    for (const auto& c : cases) {
        doubles.dialogs.shown.clear();
        doubles.clock.time = "13:00:00";
        window.ComboBox1->setText(c.text);
        window.Label6->OnClick();
        EXPECT_EQ(doubles.dialogs.shown, c.error.isEmpty() ? QStringList() : QStringList{c.error})
            << c.text.toStdString();
        if (c.error.isEmpty()) {
            EXPECT_EQ(program.log.stamp().time, "13:00:00") << "the stamp is refreshed on every run";
        }
        doubles.clock.time = "12:00:00";
    }
    EXPECT_TRUE(window.Memo1->Lines().isEmpty());
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray(""));
}

TEST_F(CatalogueCommands, ReadWithTheLogOffShowsNoBox)
{
    // The last argument turns the log off. The log file exists all the same, so its staying empty
    // shows that the setting is obeyed.
    TForm1& window = Open("\r\nDisc:1 May:Ann:DVD", false, false);
    window.Label17Click();
    window.ComboBox1->setText("2:DISC");
    window.Label6Click();
    EXPECT_EQ(window.Memo1->Lines(), Block("Disc", "1 May", "Ann", "DVD"));
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty());
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray(""));
}

TEST_F(CatalogueCommands, DeleteWithTheDefaultSettingsRemovesNothing)
{
    TForm1& window = Open("\r\nDisc:1 May:Ann:DVD");
    window.Label17Click();
    window.ComboBox1->setText("2:DISC");
    window.Edit1->setText("typed");
    window.Label12Click();
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nDisc:1 May:Ann:DVD"));
    // With deletion not allowed, the user is not even asked. The command still empties the
    // selector and the entry fields and adds its closing line to the panel.
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty());
    EXPECT_EQ(window.ComboBox1->text(), "");
    EXPECT_EQ(window.Edit1->text(), "");
    EXPECT_EQ(window.Memo1->Lines(), QStringList{QStringLiteral("Данная запись не существует!")});
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray(""));
}

TEST_F(CatalogueCommands, DeleteAsksAndRemovesTheConfirmedRecord)
{
    TForm1& window = Open("\r\nDisc:1 May:Ann:DVD\r\nOther:2 May:Bob:CD", true);
    window.Label17Click();
    window.ComboBox1->setText("2:DISC");
    // The next confirmation is answered with no.
    doubles.dialogs.answers = {false};
    window.Label12Click();
    // The question names the title alone, without the line number in front of it.
    EXPECT_EQ(doubles.dialogs.shown,
              QStringList{QStringLiteral("confirm: Вы уверены, что хотите удалить запись DISC?")});
    EXPECT_TRUE(doubles.dialogs.lastConfirmHadQuestionIcon);
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nDisc:1 May:Ann:DVD\r\nOther:2 May:Bob:CD"));
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray(""));

    doubles.dialogs.shown.clear();
    window.ComboBox1->setText("2:DISC");
    doubles.dialogs.answers = {true};
    window.Label12Click();
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nOther:2 May:Bob:CD"));
    EXPECT_EQ(doubles.dialogs.shown,
              (QStringList{QStringLiteral("confirm: Вы уверены, что хотите удалить запись DISC?"),
                           QStringLiteral("message: Запись 2:DISC была успешно удалена!")}));
    EXPECT_EQ(LogText(), QStringLiteral("15.12.2026 12:00:00 Запись 2:DISC была успешно удалена!\r\n"));
    // One line from the refused run and one from the confirmed run: both end with it.
    EXPECT_EQ(window.Memo1->Lines(), QStringList(2, QStringLiteral("Данная запись не существует!")));
    EXPECT_EQ(window.ComboBox1->text(), "");
    EXPECT_EQ(window.ComboBox1->Items(), QStringList{"2:OTHER"}) << "no stale number stays on offer";
}

// No deletion without its backup: with backup/ unusable the record stays and
// the reason is shown; so it does with a database.db too large to be read
// (and copied).
TEST_F(CatalogueCommands, DeleteWithoutABackupRemovesNothingAndSaysWhy)
{
    const QByteArray catalogue = "\r\nDisc:1 May:Ann:DVD\r\nOther:2 May:Bob:CD";
    for (const bool tooLarge : {false, true}) {
        SCOPED_TRACE(tooLarge ? "database.db too large" : "backup a file");
        const QString reason =
            tooLarge
                ? QStringLiteral("message: Запись не удалена. База данных не прочитана: файл database.db "
                                 "больше 32 МБ.")
                : QStringLiteral("message: Резервная копия в папке backup не сделана (папка backup — не "
                                 "папка этого пользователя");
        TForm1& window = Open(catalogue, true);
        window.Label17Click();
        // Clears whatever stands under this name, folder or file, so that both passes begin alike.
        QDir("backup").removeRecursively();
        QFile::remove("backup");
        if (tooLarge) {
            QFile file("database.db");
            // Opening for append keeps the records; plain writing would cut the file to nothing.
            // Growing it afterwards makes it one byte too large while the selector's items stay
            // valid.
            ASSERT_TRUE(file.open(QIODevice::Append));
            ASSERT_TRUE(file.resize(kCatalogueSizeLimit + 1));
        } else {
            WriteBytes("backup", "not a folder");
        }
        // Taken after the file was changed, so that the comparison shows what the command did and
        // not what the test did.
        const QByteArray before = ReadBytes("database.db");
        window.ComboBox1->setText("2:DISC");
        doubles.dialogs.answers = {true};
        window.Label12Click();
        EXPECT_EQ(ReadBytes("database.db"), before);
        // Must stop the test when it fails, because the next check reads the second box.
        ASSERT_EQ(doubles.dialogs.shown.size(), 2) << doubles.dialogs.shown.join('|').toStdString();
        // Only the beginning is compared: the message about the backup goes on after this text.
        EXPECT_TRUE(doubles.dialogs.shown[1].startsWith(reason)) << doubles.dialogs.shown[1].toStdString();
        EXPECT_FALSE(LogText().contains(QStringLiteral("удалена")));
        // The window is closed before the next pass starts another one in the same folder, and the
        // file that blocks the backup is removed for it.
        form.reset();
        QFile::remove("backup");
    }
}

TEST_F(CatalogueCommands, ALaterDeletionNeverRemovesAnotherRecord)
{
    TForm1& window = Open("\r\nA:1:p:CD\r\nB:2:p:CD\r\nC:3:p:CD", true);
    window.Label17Click();
    window.ComboBox1->setText("2:A");
    // No answer is queued here, and the confirmation then counts as yes, as the removal shows.
    window.Label12Click();
    ASSERT_EQ(ReadBytes("database.db"), QByteArray("\r\nB:2:p:CD\r\nC:3:p:CD"));
    // The number the old list gave B now names C: nothing is removed.
    window.ComboBox1->setText("3:B");
    window.Label12Click();
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nB:2:p:CD\r\nC:3:p:CD"));
    EXPECT_EQ(LogText().count(QStringLiteral("удалена")), 1);
    // The record moved while the box was open: the same holds.
    doubles.dialogs.onBox = [] { WriteBytes("database.db", "\r\nNew:0:p:CD\r\nB:2:p:CD\r\nC:3:p:CD"); };
    window.ComboBox1->setText("2:B");
    window.Label12Click();
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nNew:0:p:CD\r\nB:2:p:CD\r\nC:3:p:CD"));
}

TEST_F(CatalogueCommands, DeleteWithAnEmptyTextOrThePlaceholder)
{
    TForm1& window = Open("\r\nDisc:1 May:Ann:DVD", true);
    window.ComboBox1->setText("");
    window.Label12Click();
    window.ComboBox1->setText(kPlaceholder);
    window.Label12Click();
    // The single box comes from the empty text, which counts as a cancelled deletion. The double
    // space is where the missing title would stand. The placeholder leads to a log entry only.
    EXPECT_EQ(doubles.dialogs.shown, QStringList{QStringLiteral("message: Удаление записи  было отменено!")});
    EXPECT_EQ(LogText(), QStringLiteral("15.12.2026 12:00:00 Удаление записи  отменено!\r\n"
                                        "15.12.2026 12:00:00 ВЫБЕРИТЕ ФАЙЛ Запись не существует!\r\n"));
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nDisc:1 May:Ann:DVD"));
    // The placeholder stays in the selector, unlike the text of a chosen record, which is emptied.
    EXPECT_EQ(window.ComboBox1->text(), kPlaceholder);
}

TEST_F(CatalogueCommands, DeleteOfANumberThatNamesNoLineStopsAfterYes)
{
    TForm1& window = Open("\r\nDisc:1 May:Ann:DVD", true);
    window.ComboBox1->setText("X:DISC");
    window.Label12->OnClick();
    // The title after the colon is enough for the question; the number is converted only after the
    // answer. The error then ends the command before it reaches the panel.
    EXPECT_EQ(doubles.dialogs.shown,
              (QStringList{QStringLiteral("confirm: Вы уверены, что хотите удалить запись DISC?"),
                           "error: 'X' is not a valid integer value"}));
    EXPECT_TRUE(window.Memo1->Lines().isEmpty());
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nDisc:1 May:Ann:DVD"));
}

TEST_F(CatalogueCommands, AFailedRewriteIsReportedAndNotCalledASuccess)
{
    TForm1& window = Open("\r\nDisc:1 May:Ann:DVD\r\nOther:2:p:CD", true);
    window.ComboBox1->setText("2:DISC");
    {
        // The braces limit the failing writes to this one command. When they close, the limit is
        // lifted again for the checks and for any report they write.
        WritesFail full;
        window.Label12->OnClick();
    }
    ASSERT_EQ(doubles.dialogs.shown.size(), 2);
    // The system's text for a write beyond the size limit. It takes the place of the success
    // message after the question.
    EXPECT_EQ(doubles.dialogs.shown[1], QStringLiteral("error: File too large"));
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nDisc:1 May:Ann:DVD\r\nOther:2:p:CD"));
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray(""));
    // No half-written temporary file may stay behind. Hidden files are listed too, so that a name
    // with a leading dot would be found.
    EXPECT_EQ(QDir().entryList(QDir::Hidden | QDir::Files).filter(".tmp"), QStringList{});

    // The table and the selector stay as the file is: the record reads back.
    EXPECT_EQ(window.CatalogueLines.line(2), QStringLiteral("Disc:1 May:Ann:DVD"));
    EXPECT_EQ(window.ComboBox1->Items(), (QStringList{"2:DISC", "3:OTHER"}));
    window.Memo1->Clear();
    window.ComboBox1->setText("2:DISC");
    window.Label6Click();
    EXPECT_EQ(window.Memo1->Lines(), Block("Disc", "1 May", "Ann", "DVD"));
}

TEST_F(CatalogueCommands, ReadAfterDeletionShowsTheEmptiedSlotMessage)
{
    // The read uses the table as the latest load left it.
    TForm1& window = Open("\r\nDisc:1 May:Ann:DVD", true);
    window.Label17Click();
    // Empties the line in the table only and leaves the file alone. The message below therefore
    // shows that the read does not load the file again; the entry still calls it a success.
    window.CatalogueLines.setLine(2, QString());
    window.ComboBox1->setText("2:DISC");
    window.Label6Click();
    EXPECT_EQ(window.Memo1->Lines(), QStringList{QStringLiteral("База данных пуста. Ошибка 400")});
    EXPECT_EQ(LogText(), QStringLiteral("15.12.2026 12:00:00 Запись 2:DISC успешно прочитан!\r\n"));
}

TEST_F(CatalogueCommands, ReadTheWholeCatalogue)
{
    const struct {
        QByteArray catalogue;
        // A blank line between two records adds nothing, while a line of colons alone gives the
        // message of an empty catalogue. A record that lacks only its title is shown with a
        // substitute title.
        QStringList shown;
        QStringList items;
        // A line break at the very end opens no further line: "\r\n\r\n" counts as 2. An empty
        // file still counts as 1.
        int lines; // the table's LineCount afterwards
    } cases[] = {
        {"", {QStringLiteral("База данных пуста. Ошибка 400")}, {}, 1},
        {"\r\nDisc:1:Ann:CD", Block("Disc", "1", "Ann", "CD"), {"2:DISC"}, 2},
        {"\r\nA:1:p:CD\r\n\r\nB:2:q:DVD",
         Block("A", "1", "p", "CD") + Block("B", "2", "q", "DVD"),
         {"2:A", "4:B"},
         4},
        {"\r\nA:1:p:CD\r\n\r\n:::\r\n:w:p:CD",
         Block("A", "1", "p", "CD") + QStringList{QStringLiteral("База данных пуста. Ошибка 400")} +
             Block(QStringLiteral("Нет названия"), "w", "p", "CD"),
         {"2:A"},
         5},
        {"\r\n\r\n", QStringList(2, QStringLiteral("База данных пуста. Ошибка 400")), {}, 2},
    };
    for (const auto& c : cases) {
        TForm1& window = Open(c.catalogue);
        // This line must be gone afterwards, as a listing first empties the panel.
        window.Memo1->Add("before");
        window.Label21Click();
        EXPECT_EQ(window.Memo1->Lines(), c.shown) << c.catalogue.toStdString();
        EXPECT_EQ(window.ComboBox1->Items(), c.items) << c.catalogue.toStdString();
        EXPECT_EQ(LogText(), QStringLiteral("15.12.2026 12:00:00 База прочитана\r\n"));
        EXPECT_EQ(window.CatalogueLines.lineCount(), c.lines) << c.catalogue.toStdString();
    }
}

TEST_F(CatalogueCommands, ReadTheWholeCatalogueAddsToTheItemsOfARefresh)
{
    TForm1& window = Open("\r\nDisc:1:Ann:CD");
    window.Label17Click();
    window.Label21Click();
    // A refresh replaces the items, while the listing appends to them, so the one record is
    // offered twice.
    EXPECT_EQ(window.ComboBox1->Items(), (QStringList{"2:DISC", "2:DISC"}));
}

TEST_F(CatalogueCommands, ReadTheWholeCatalogueStopsAtLine1001)
{
    QByteArray content;
    for (int n = 1; n <= 1000; ++n)
        content += "\r\nt" + QByteArray::number(n) + ":w:p:CD";
    TForm1& window = Open(content);
    window.Label21->OnClick();
    EXPECT_EQ(doubles.dialogs.shown, QStringList{"error: Range check error"});
    EXPECT_EQ(window.Memo1->Lines().size(), 999 * 5);
    EXPECT_EQ(window.Memo1->Lines()[0], QStringLiteral("Название: t1"));
    // The text on display has to be brought up to date even when an error cuts the listing short.
    EXPECT_EQ(window.Memo1->toPlainText(), window.Memo1->Lines().join(u'\n')) << "the panel shows every line";
    // The entry is written at the end of a listing, which this one does not reach.
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray(""));
    EXPECT_EQ(window.CatalogueLines.lineCount(), 1000);
}

TEST_F(CatalogueCommands, ReadTheWholeCatalogueWithoutALogFileWritesNothing)
{
    TForm1& window = Open("\r\nDisc:1:Ann:CD");
    // The log is switched on but its file is gone. The listing accepts that: it shows the records,
    // raises no box and does not create the file.
    QFile::remove("kodrel.log");
    window.Label21->OnClick();
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty());
    EXPECT_FALSE(QFile::exists("kodrel.log"));
    EXPECT_EQ(window.Memo1->Lines(), Block("Disc", "1", "Ann", "CD"));
}

TEST_F(CatalogueCommands, OtherCommandsRunningInsideTheListingDoNotDisturbIt)
{
    TForm1& window = Open("\r\nA:1:p:CD\r\nB:2:q:CD\r\nC:3:r:CD");
    int ran = 0;
    // While the listing goes through the lines it read and lets messages
    // through: a refresh tick, a record stored, a refresh, a read.
    QTimer::singleShot(0, &window, [&] {
        // The second timer puts the commands off until messages are handled once more, so they do
        // not run in the first round.
        QTimer::singleShot(0, &window, [&] {
            window.Timer3Timer();
            Fill(window, "D", "4", "s");
            window.Label7Click();
            window.Label17Click();
            window.ComboBox1->setText("3:B");
            window.Label6Click();
            ++ran;
        });
    });
    window.Label21Click();
    // The test runs no event loop of its own before this check, so the commands can only have run
    // inside the listing.
    ASSERT_EQ(ran, 1);
    // The listing shows the catalogue as it was when it read it; the read's block stands before.
    EXPECT_EQ(window.Memo1->Lines(), Block("B", "2", "q", "CD") + Block("A", "1", "p", "CD") +
                                         Block("B", "2", "q", "CD") + Block("C", "3", "r", "CD"));
    EXPECT_EQ(window.Memo1->toPlainText(), window.Memo1->Lines().join(u'\n'));
    // The table is that of the latest load, made by the refresh while the listing ran.
    EXPECT_EQ(window.CatalogueLines.lineCount(), 5);
    EXPECT_EQ(window.CatalogueLines.line(5), "D:4:s:CD");
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nA:1:p:CD\r\nB:2:q:CD\r\nC:3:r:CD\r\nD:4:s:CD"));
}

TEST_F(CatalogueCommands, ANewListingTakesOverFromOneStillRunning)
{
    TForm1& window = Open("\r\nA:1:p:CD\r\nB:2:q:CD");
    bool nested = false;
    QTimer::singleShot(0, &window, [&] {
        nested = true;
        // Starts a second listing while the first one is letting messages through. The first must
        // add nothing more afterwards, or records would appear twice.
        window.Label21Click();
    });
    window.Label21Click();
    ASSERT_TRUE(nested);
    EXPECT_EQ(window.Memo1->Lines(), Block("A", "1", "p", "CD") + Block("B", "2", "q", "CD"));
    EXPECT_EQ(window.Memo1->toPlainText(), window.Memo1->Lines().join(u'\n'));
}

// Messages are handled before every line, however long the listing takes, yet
// the shown panel is drawn once for the whole listing, its old text kept until
// then, and the selector's field is not drawn again for each item it gains.
// (An item that goes in before the list's current item still has the
// selector drawn, as the current item moves; these all go in after it.)
TEST_F(CatalogueCommands, TheShownPanelIsDrawnOnceForTheWholeListing)
{
    constexpr int kRecords = 8; // lines 2 to 9
    QByteArray catalogue;
    for (int n = 1; n <= kRecords; ++n)
        catalogue += "\r\nt" + QByteArray::number(n) + ":w:p:CD";
    TForm1& window = Open(catalogue);
    // These timers could fire during the listing and reload or redraw on their own, which would
    // spoil the counts.
    for (QTimer* timer : {window.Timer1, window.Timer3, window.Timer4})
        timer->stop();
    window.Memo1->Add("before");
    window.show();
    // Lets the painting caused by show() finish before the counters are attached.
    QCoreApplication::processEvents();
    PaintCounter panelPaints;
    PaintCounter fieldPaints;
    // Qt draws the text of a scrolling field on its viewport, so the paint events arrive there and
    // not at Memo1 itself.
    window.Memo1->viewport()->installEventFilter(&panelPaints);
    window.ComboBox1->lineEdit()->installEventFilter(&fieldPaints);
    // Each time messages are handled, 100 ms have passed.
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { doubles.clock.ticks += 100; });
    // An interval of zero fires each time messages are handled, so the clock moves on with every
    // round. The second timer counts the rounds in the same way.
    clock.start(0);
    int handled = 0;
    QStringList linesMeanwhile;
    QString shownMeanwhile;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The fifth round falls inside a listing of nine lines, when some records are done and
        // others are not.
        if (++handled == 5) {
            linesMeanwhile = window.Memo1->Lines();
            shownMeanwhile = window.Memo1->toPlainText();
        }
    });
    watch.start(0);

    window.Label21Click();
    // Drawing is only requested during the listing. The paint event itself arrives when messages
    // are handled here.
    QCoreApplication::processEvents();
    ASSERT_GT(handled, kRecords) << "messages were handled before every line";
    // Drawing the panel for each record would give about eight paints, which is the cost this
    // check guards against.
    EXPECT_EQ(panelPaints.paints, 1);
    EXPECT_LE(fieldPaints.paints, 1);
    // Records are added as whole blocks of five lines, so other code that runs in between never
    // finds half a record.
    EXPECT_EQ(linesMeanwhile.size() % 5, 0) << "the listing's lines so far";
    EXPECT_GT(linesMeanwhile.size(), 0);
    // While a listing runs, Lines() is ahead of the text on display; the last check has the two
    // equal again.
    EXPECT_EQ(shownMeanwhile, "before") << "the panel keeps its text until the listing ends";
    EXPECT_EQ(window.Memo1->Lines().size(), kRecords * 5);
    EXPECT_EQ(window.Memo1->toPlainText(), window.Memo1->Lines().join(u'\n'));
}

TEST_F(CatalogueCommands, RefreshClearAndTheSelectorEvents)
{
    TForm1& window = Open("\r\nDisc:1:Ann:CD");
    window.ComboBox1->setText("typed");
    window.Timer3Timer();
    EXPECT_EQ(window.ComboBox1->Items(), QStringList{"2:DISC"});
    // The refresh reloads the items but leaves what the user typed, here in the upper case the
    // selector gives it.
    EXPECT_EQ(window.ComboBox1->text(), "TYPED");
    EXPECT_EQ(FontColorOf(window.Label19), kYellow);
    EXPECT_FALSE(window.Label4->isHidden());

    window.Memo1->Add("x");
    doubles.clock.time = "14:00:00";
    window.Label19Click();
    EXPECT_TRUE(window.Memo1->Lines().isEmpty());
    // Clearing the panel takes a new stamp, though it writes no log entry.
    EXPECT_EQ(program.log.stamp().time, "14:00:00");
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray(""));

    // The show has run in the window in use and left every light off.
    window.show();
    QApplication::setActiveWindow(&window);
    window.Timer4->start();
    window.Timer4Timer();
    doubles.keyboard.toggled = {
        {LockKey::NumLock, false}, {LockKey::CapsLock, false}, {LockKey::ScrollLock, false}};
    // Drops the key events of the show, so that the list below holds only what entering the
    // selector sends.
    doubles.keyboard.events.clear();
    window.ComboBox1Enter();
    EXPECT_EQ(FontColorOf(window.ComboBox1), kYellow);
    EXPECT_FALSE(window.Timer4->isActive());
    // With all lights off, Num Lock gets a full press and release, while the other two keys get
    // only a release.
    EXPECT_EQ(doubles.keyboard.events, (QStringList{"down Num", "up Num", "up Scroll", "up Caps"}));
    window.ComboBox1Exit();
    EXPECT_EQ(FontColorOf(window.ComboBox1), kLime);

    window.Edit1->setText("t");
    window.ComboBox1Change();
    EXPECT_EQ(window.Edit1->text(), "");
    window.Edit1->setText("t");
    // The event before stopped the timer, so it is started again; otherwise the check after the
    // drop-down would prove nothing.
    window.Timer4->start();
    window.ComboBox1DropDown();
    EXPECT_EQ(window.Edit1->text(), "");
    EXPECT_FALSE(window.Timer4->isActive());
    window.Timer4->start();
    window.ComboBox1Click();
    EXPECT_FALSE(window.Timer4->isActive());
}

TEST_F(CatalogueCommands, TheSelectorShowsWhatIsTypedInUpperCase)
{
    TForm1& window = Open("");
    window.ComboBox1->setText("");
    // Inserts at the cursor of the inner field, as typing does, instead of going through the
    // selector's own setText(). Cyrillic letters are raised as well as Latin ones.
    window.ComboBox1->lineEdit()->insert(QStringLiteral("2:диск"));
    EXPECT_EQ(window.ComboBox1->text(), QStringLiteral("2:ДИСК"));
}

} // namespace
