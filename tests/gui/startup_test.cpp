/*
 * Runs the program's start against files laid out beforehand, then compares the window, the files
 * left behind, the recorded dialogs and the exit codes. Without a switch word the start deals with
 * the catalogue, the settings, the log and the selector of disc files, and a failing step leaves
 * later ones undone. With a switch word it does that one job and reports an exit code instead of
 * going on. Several tests read the caption of Label4 as a progress mark: plain «Очистить» means
 * the start stopped early, the two-line caption with the arrow means it got past that point.
 */
#include "app/switches.h"
#include "main_window_fixture.h"
#include "windows/TForm2.h"
#include "windows/TForm4.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

// Dialogs are recorded as their sort, a colon and the text, so the prefix is part of what is
// compared. The text breaks its lines with a bare \r, and its spelling has to match the program's
// letter for letter.
const QString kSettingsMissing = QStringLiteral(
    "message: Файл настроек не существует!\rСейчас произойдёт создание файла с настройками програмы.\rПосле "
    "этого просто перезапустите программу\rПроизойдёт запуск с настройками по умолчанию...\rУдачи... =)");
// The space at the end belongs to the question: the list of dialogs is searched for this whole
// string, so trimming it would make the search miss.
const QString kLogTooLarge =
    QStringLiteral("confirm: Лог превысил размер в 50 килобайтов. Хотите очистить? ");

// The order of the arguments decides, not a ranking of the switches: "x", "convert", "nodb" gives
// Convert, because the unknown word is passed over and convert comes before nodb. Words must match
// exactly, so a capital, a trailing space or a leading dash gives None. A switch in fourth place
// still counts, one in fifth place does not.
TEST(Switches, FirstMatchAmongTheFirstFourArgumentsWins)
{
    const struct {
        QStringList arguments;
        Switch expected;
    } cases[] = {
        {{}, Switch::None},
        {{"reset"}, Switch::Reset},
        {{"clearlog"}, Switch::ClearLog},
        {{"convert"}, Switch::Convert},
        {{"nodb"}, Switch::NoDb},
        {{"nodb", "reset"}, Switch::NoDb},
        {{"x", "convert", "nodb"}, Switch::Convert},
        {{"Reset"}, Switch::None},
        {{"reset "}, Switch::None},
        {{"-reset"}, Switch::None},
        {{"a", "b", "c", "nodb"}, Switch::NoDb},
        {{"a", "b", "c", "d", "reset"}, Switch::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchSwitch(c.arguments), c.expected) << c.arguments.join(' ').toStdString();
}

TEST_F(MainWindowTest, FirstStartInAnEmptyDirectory)
{
    TForm1& window = Start();
    // The indicators go off in order: Num, Caps, Scroll (each was off: key-up only).
    EXPECT_EQ(doubles.keyboard.events, (QStringList{"up Num", "up Caps", "up Scroll"}));
    EXPECT_EQ(window.Label10->Caption(), QStringLiteral("Сегодня 15.12.2026"));
    EXPECT_EQ(window.Memo1->Lines(), (QStringList{"", QStringLiteral("База не найдена. Ошибка 404."),
                                                  QStringLiteral("База была сгенерирована заново.")}));
    EXPECT_EQ(ReadBytes("database.db"), QByteArray(""));
    EXPECT_EQ(doubles.dialogs.shown, QStringList{kSettingsMissing});
    EXPECT_EQ(ReadBytes("config.cfg"), kDefaultSettingsBytes);
    // The pause is asked of the clock double, which keeps a list of them; comparing the whole list
    // also proves that there was just one.
    EXPECT_EQ(doubles.clock.paused, std::vector<int>{1000});
    EXPECT_FALSE(program.log.enabled()) << "the defaults take effect at the next start";
    EXPECT_FALSE(QFile::exists("kodrel.log"));
    // This caption replaces the plain «Очистить» during a start that runs through, which is why
    // the tests of interrupted starts look at it.
    EXPECT_EQ(window.Label4->Caption(), QStringLiteral("        >\rОчистить"));
    EXPECT_EQ(window.Label18->Caption(), QStringLiteral("           /\\\rОбновить"));
    EXPECT_TRUE(window.Label4->isHidden());
    EXPECT_TRUE(window.AboutWindow()->isHidden());
    EXPECT_TRUE(window.SettingsWindow()->isHidden());
    EXPECT_TRUE(exitCodes.empty());
}

TEST_F(MainWindowTest, NormalStartWritesTheStartEntryAndListsCdFiles)
{
    WriteDefaultConfig();
    WriteBytes("database.db", "");
    // The three names test the listing: the extension counts in either case, names are shown in
    // capitals, and a directory called like a disc file is left out.
    WriteBytes("old disc.cd", "a:b");
    WriteBytes("Second.CD", "a:b");
    QDir().mkdir("folder.cd");
    TForm1& window = Start();
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty());
    EXPECT_EQ(window.Memo1->Lines(), (QStringList{"", QStringLiteral("Прозрачность отключена")}));
    EXPECT_TRUE(program.log.enabled());
    // There was no log before this start, so its entry says the log was created; the second start
    // below finds a file and appends «Программа запущена!» to it.
    EXPECT_EQ(LogText(), QStringLiteral("15.12.2026 10:15:00 Лог создан\r\n"));
    EXPECT_EQ(window.ComboBox1->Items(), (QStringList{"OLD DISC.CD", "SECOND.CD"}));
    EXPECT_EQ(window.ComboBox1->text(), QStringLiteral("ВЫБЕРИТЕ ФАЙЛ"));

    // Destroying the form is what writes the closing entry. The reference `window` is dead from
    // here on, so checks on the window belong above this line.
    form.reset(); // the closing entry carries the empty shared stamp
    EXPECT_EQ(LogText(), QStringLiteral("15.12.2026 10:15:00 Лог создан\r\n  Успешно...\r\n"));

    WriteBytes("kodrel.log", "x\r\n");
    doubles.clock.time = "11:00:00";
    Start();
    EXPECT_EQ(LogText(), QStringLiteral("x\r\n15.12.2026 11:00:00 Программа запущена!\r\n"));
}

TEST_F(MainWindowTest, TheTimersStartAsDesigned)
{
    WriteDefaultConfig();
    WriteBytes("database.db", "");
    TForm1& window = Start();
    // Intervals are checked for stopped timers too, since those will run with them once something
    // starts them.
    const struct {
        const char* name;
        QTimer* timer;
        int interval;
        bool running;
    } cases[] = {
        {"Timer1", window.Timer1, 100, true},
        {"Timer2", window.Timer2, 16, false}, // the fade: one tick per system timer period
        {"Timer3", window.Timer3, 10000, true},
        {"Timer4", window.Timer4, 100, false}, // the light show waits for the window to be in use
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.timer->interval(), c.interval) << c.name;
        EXPECT_EQ(c.timer->isActive(), c.running) << c.name;
    }
    // Qt's default timer type is coarse and may stray from its interval by about five percent; the
    // fade asks for the precise one.
    EXPECT_EQ(window.Timer2->timerType(), Qt::PreciseTimer);
}

TEST_F(MainWindowTest, TheSettingsReachTheWindows)
{
    // The values are the lines of config.cfg in order, so position alone gives them meaning: the
    // fifth, 20000, comes back as the interval of Timer3 and the last, 100, as the blend value.
    WriteConfig({"0", "no", "disabled", "no", "20000", "yes", "yes", "100"});
    WriteBytes("database.db", "");
    TForm1& window = Start();
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty());
    EXPECT_FALSE(window.Timer3->isActive());
    // The interval is taken over even though the timer stays off.
    EXPECT_EQ(window.Timer3->interval(), 20000);
    EXPECT_EQ(window.AlphaBlendValue(), 100);
    // The casts give the braced list a single element type, without which the loop would not
    // compile. A blend value of 100 out of 255 is an opacity of about 0.392, and it must reach all
    // three windows.
    for (QWidget* shown : {static_cast<QWidget*>(&window), static_cast<QWidget*>(window.AboutWindow()),
                           static_cast<QWidget*>(window.SettingsWindow())})
        EXPECT_NEAR(shown->windowOpacity(), 100 / 255.0, 0.01) << shown->windowTitle().toStdString();
}

TEST_F(MainWindowTest, LogSizeQuestion)
{
    // The limit is 50 * 1024 = 51200 bytes, and a log of exactly that size is still accepted; one
    // byte more brings the question. Answering no leaves the file at its 51201 bytes.
    const struct {
        int size; // -1: no log
        bool answer;
        bool asked;
        bool cleared;
    } cases[] = {
        {-1, true, false, false},
        {51200, true, false, false},
        {51201, false, true, false},
        {51201, true, true, true},
    };
    // With logging on, the start entry would be added to the file and the exact sizes compared
    // below would no longer hold.
    WriteConfig({"0", "no", "disabled", "yes", "10000", "no", "no", "255"}); // the log off
    for (const auto& c : cases) {
        // Removes what the case before left, so that the case of -1 really starts without a log.
        QFile::remove("kodrel.log");
        if (c.size >= 0)
            WriteBytes("kodrel.log", QByteArray(c.size, 'x'));
        doubles.dialogs.shown.clear();
        doubles.dialogs.answers = {c.answer};
        Start();
        EXPECT_EQ(doubles.dialogs.shown.contains(kLogTooLarge), c.asked) << c.size;
        // Clearing leaves one line saying when it was done, even with logging off. Otherwise the
        // size must be unchanged, and for a missing log FileSizeByName gives -1, the same value
        // the table uses.
        if (c.cleared)
            EXPECT_EQ(LogText(), QStringLiteral("Лог очищен 15.12.2026 в 10:15:00\r\n"));
        else
            EXPECT_EQ(FileSizeByName("kodrel.log"), c.size);
    }
}

TEST_F(MainWindowTest, AFailingStepShowsTheErrorAndSkipsTheRest)
{
    WriteDefaultConfig();
    BlockWithDirectory("database.db"); // the catalogue cannot be created
    WriteBytes("a.cd", "x");
    TForm1& window = Start();
    EXPECT_EQ(doubles.dialogs.shown, QStringList{"error: File access denied"});
    // The line about the base being generated anew is absent, as creating it is the step that
    // failed.
    EXPECT_EQ(window.Memo1->Lines(), (QStringList{"", QStringLiteral("База не найдена. Ошибка 404.")}));
    EXPECT_FALSE(program.log.enabled()) << "the settings were not loaded";
    EXPECT_EQ(window.Label4->Caption(), QStringLiteral("Очистить"));
    EXPECT_TRUE(window.ComboBox1->Items().isEmpty());
    EXPECT_TRUE(exitCodes.empty());
}

TEST_F(MainWindowTest, SettingsThatDoNotConvertSkipTheStartEntryAndTheSelector)
{
    WriteConfig({"abc", "no", "disabled", "yes", "10000", "yes", "no", "255"});
    WriteBytes("database.db", "");
    WriteBytes("a.cd", "x");
    TForm1& window = Start();
    // The settings window fills its controls from the file first, and stops at the same line.
    EXPECT_EQ(doubles.dialogs.shown, (QStringList{"error: 'abc' is not a valid integer value",
                                                  "error: 'abc' is not a valid integer value"}));
    // The file asks for logging and a.cd is there to be listed, so a missing log and an empty
    // selector both come from the failed conversion of "abc".
    EXPECT_FALSE(QFile::exists("kodrel.log"));
    EXPECT_TRUE(window.ComboBox1->Items().isEmpty());
}

TEST_F(MainWindowTest, SwitchRunsDoTheirJobAndEnd)
{
    const QByteArray catalogue = "\r\na:b:c:CD";
    const QByteArray config = "0\r\nno\r\ndisabled\r\nyes\r\n10000\r\nno\r\nno\r\n255\r\n";
    const QByteArray log = "old\r\n";
    // Each row lists all three files as they must be afterwards, so a switch that touches a file
    // not its own fails too. In the second row nodb wins over reset, and the settings stay as
    // written.
    const struct {
        QStringList arguments;
        QByteArray catalogue;
        QByteArray config;
        QByteArray log;
    } cases[] = {
        {{"nodb"}, "", config, log},
        {{"nodb", "reset"}, "", config, log},
        {{"reset"}, catalogue, kDefaultSettingsBytes, log},
        {{"clearlog"},
         catalogue,
         config,
         EncodeCp1251(QStringLiteral("Лог очищен 15.12.2026 в 10:15:00\r\n"))},
    };
    for (const auto& c : cases) {
        // All three files are written anew for each case, because the switch before has changed
        // one of them.
        WriteBytes("database.db", catalogue);
        WriteBytes("config.cfg", config);
        WriteBytes("kodrel.log", log);
        exitCodes.clear();
        Start(c.arguments);
        const auto what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(exitCodes, std::vector<int>{0}) << what;
        EXPECT_EQ(ReadBytes("database.db"), c.catalogue) << what;
        EXPECT_EQ(ReadBytes("config.cfg"), c.config) << what;
        EXPECT_EQ(ReadBytes("kodrel.log"), c.log) << what;
        EXPECT_EQ(form->Label4->Caption(), QStringLiteral("Очистить")) << "nothing after the switch runs";
        // Closing the form is the moment a closing entry could be added, so the log is read once
        // more after it.
        form.reset();
        EXPECT_EQ(ReadBytes("kodrel.log"), c.log) << "no closing entry: " << what;
    }
}

// `nodb` empties nothing without its backup: the reason, and the run ends
// with 1. `convert` only adds records, so it needs none and goes on.
TEST_F(MainWindowTest, NodbWithoutItsBackupChangesNothingAndEndsWith1)
{
    const QByteArray catalogue = "\r\na:b:c:CD";
    const struct {
        const char* word;
        int exitCode;
        QByteArray after;
    } cases[] = {
        {"nodb", 1, catalogue},
        {"convert", 0, catalogue + "\r\nold.cd:today:Ann:CD"},
    };
    // The lines of old.cd become one catalogue record: the file name, then the values after the
    // colons of the second, first and third lines, giving old.cd:today:Ann:CD.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        WriteDefaultConfig();
        WriteBytes("database.db", catalogue);
        WriteBytes("old.cd", "a:Ann\r\nb:today\r\nc:CD");
        // A plain file takes the name of the backup folder, so no backup can be put there.
        WriteBytes("backup", "not a folder");
        exitCodes.clear();
        Start({c.word});
        EXPECT_EQ(exitCodes, std::vector<int>{c.exitCode});
        EXPECT_EQ(ReadBytes("database.db"), c.after);
        // A converted disc file is gone afterwards, while the refused nodb leaves it in place.
        EXPECT_EQ(QFile::exists("old.cd"), c.exitCode != 0);
        if (c.exitCode != 0) {
            ASSERT_FALSE(doubles.dialogs.shown.isEmpty());
            EXPECT_TRUE(doubles.dialogs.shown.back().startsWith(
                QStringLiteral("message: Резервная копия в папке backup не сделана")))
                << doubles.dialogs.shown.back().toStdString();
        }
        form.reset();
        QFile::remove("old.cd");
    }
}

TEST_F(MainWindowTest, SwitchRunCreatesAMissingCatalogueFirstAndIgnoresUnknownWords)
{
    WriteBytes("config.cfg", "0\r\nno\r\ndisabled\r\nyes\r\n10000\r\nno\r\nno\r\n255\r\n");
    Start({"clearlog"});
    EXPECT_EQ(ReadBytes("database.db"), QByteArray(""));
    EXPECT_EQ(exitCodes, std::vector<int>{0});

    // The capital letter makes "Reset" an unknown word, so this is an ordinary start: no exit
    // code, and the caption of one that ran through.
    exitCodes.clear();
    Start({"Reset"});
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("        >\rОчистить"));
}

TEST_F(MainWindowTest, AFailingSwitchDoesNotEndTheProgram)
{
    WriteDefaultConfig();
    WriteBytes("database.db", "");
    BlockWithDirectory("kodrel.log");
    TForm1& window = Start({"clearlog"});
    EXPECT_EQ(doubles.dialogs.shown, QStringList{"error: File access denied"});
    // The exit code comes after the switch's job, so a job that fails reports none and the window
    // stays, though the remaining steps are skipped.
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_EQ(window.Label4->Caption(), QStringLiteral("Очистить"));
}

} // namespace

namespace {

TEST_F(MainWindowTest, TheLogoPlaysAndAMissingLogoLeavesTheSelectorUnfilled)
{
    WriteDefaultConfig();
    WriteBytes("database.db", "");
    WriteBytes("a.cd", "x");
    TForm1& window = Start();
    auto* logo = dynamic_cast<TGIFImage*>(window.Image->Picture().Graphic());
    // The cast gives null for an empty picture or another sort of graphic; the assertion stops the
    // test before the pointer is used.
    ASSERT_NE(logo, nullptr);
    EXPECT_TRUE(logo->Animate());
    EXPECT_GT(logo->FrameCount(), 1);
    EXPECT_EQ(window.ComboBox1->Items(), QStringList{"A.CD"});

    QFile::remove("logo.gif");
    Start();
    EXPECT_EQ(doubles.dialogs.shown, QStringList{"error: File not found"});
    // The selector is filled after the logo is loaded, so a.cd, listed by the first start, is
    // missing here although the file still exists.
    EXPECT_TRUE(form->ComboBox1->Items().isEmpty());
    EXPECT_EQ(form->Image->Picture().Graphic(), nullptr);
}

} // namespace
