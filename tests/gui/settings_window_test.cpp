// The settings window: filling from config.cfg, saving, opening and closing
// with their log entries, the interval field's keys, the opacity chooser, the
// hover captions, the conversion and mailing the log.
#include "build_settings.h"
#include "loans/backups.h"
#include "main_window_fixture.h"
#include "synthetic_input.h"
#include "windows/TForm2.h"
#include "windows/TForm4.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

// Label3 carries this text until a filling runs to its end, which replaces it with
// TForm4::NoteText(). Finding it in a window therefore shows that the filling stopped early.
const QString kDesignedNote =
    QStringLiteral("* ПРИМЕЧАНИЕ: при выборе неподходящего движка программа может работать нестабильно!");
// The dialogs double records a box as its kind, a colon and its text, so the prefix "message: "
// sets this notice apart from an "error: " box. It is compared in full, so a change of the
// window's wording has to be made here too.
const QString kMailNotice = QStringLiteral(
    "message: Сейчас призойдёт отправка лога через почтовую программу... Нажмите =ОК=, затем =ДА=");

// The tests use two kinds of window: the one the main window hands out, for clicks and log
// entries, and windows built on the spot from WindowInputs(), for checking what the constructor
// does with a given config.cfg.
class SettingsWindowTest : public MainWindowTest {
protected:
    // Writes the default config.cfg with only the log line replaced, so a test that needs other
    // contents at start-up has to call Start() itself. On return the log is empty and no boxes are
    // recorded, which lets tests compare both in full.
    TForm4& StartWith(const QString& logLine = QStringLiteral("yes"))
    {
        return *StartWithLogSetting(logLine).SettingsWindow();
    }
    // A settings window of its own, acting on the started main window as the one it made does.
    TForm4::Inputs WindowInputs()
    {
        // Dereferences form, so the main window must have been started before this is called.
        return {program.state.grabPoint, doubles.screen, doubles.dialogs, doubles.mail, program.log, *form,
                form->settingsTargets()};
    }
};

TEST_F(SettingsWindowTest, FillsItsControlsFromTheFileAsItIs)
{
    StartWith();
    // The words are matched exactly: "Yes" leaves the refresh off, "yes " with a trailing space
    // selects neither log button, and "maybe" counts as not translucent. Interval and opacity are
    // shown as the file spells them, so " 12x" keeps its space and its letter and "$64" is not
    // turned into 100.
    const struct {
        const char* what;
        QStringList lines;
        bool refresh;
        QString interval;
        int log; // 3: "Да", 4: "Нет", 0: neither
        bool translucent;
        QString opacity;
        std::int32_t reserved;
    } cases[] = {
        {"defaults", DefaultSettingsLines().lines, true, "10000", 3, false, "255", 0},
        {"refresh off",
         {"0", "no", "disabled", "no", "10000", "yes", "no", "255"},
         false,
         "10000",
         3,
         false,
         "255",
         0},
        {"refresh Yes",
         {"0", "no", "disabled", "Yes", "10000", "yes", "no", "255"},
         false,
         "10000",
         3,
         false,
         "255",
         0},
        {"interval as written",
         {"0", "no", "disabled", "yes", " 12x", "yes", "no", "255"},
         true,
         " 12x",
         3,
         false,
         "255",
         0},
        {"interval longer than the field",
         {"0", "no", "disabled", "yes", "000000010000", "no", "no", "255"},
         true,
         "000000010000",
         4,
         false,
         "255",
         0},
        {"log off",
         {"0", "no", "disabled", "yes", "10000", "no", "no", "255"},
         true,
         "10000",
         4,
         false,
         "255",
         0},
        {"log neither",
         {"0", "no", "disabled", "yes", "10000", "yes ", "no", "255"},
         true,
         "10000",
         0,
         false,
         "255",
         0},
        {"translucent",
         {"7", "yes", "enabled", "yes", "10000", "yes", "yes", "$64"},
         true,
         "10000",
         3,
         true,
         "$64",
         7},
        {"reserved out of range",
         {"300", "x", "y", "yes", "1", "yes", "maybe", "999"},
         true,
         "1",
         3,
         false,
         "999",
         300},
    };
    for (const auto& c : cases) {
        WriteConfig(c.lines);
        // Started again for every row, because a row with the refresh off stops it. Without this,
        // a later row that expects a running timer would fail, and a row that expects a stopped
        // one would prove nothing.
        form->Timer3->start();
        // Lives for one row only, so no control state carries over into the next.
        TForm4 window(WindowInputs());
        EXPECT_EQ(window.CheckBox1->isChecked(), c.refresh) << c.what;
        EXPECT_EQ(form->Timer3->isActive(), c.refresh) << c.what;
        EXPECT_EQ(window.Edit2->text(), c.interval) << c.what;
        EXPECT_EQ(window.RadioButton3->isChecked(), c.log == 3) << c.what;
        EXPECT_EQ(window.RadioButton4->isChecked(), c.log == 4) << c.what;
        EXPECT_EQ(window.CheckBox2->isChecked(), c.translucent) << c.what;
        EXPECT_EQ(window.Edit3->text(), c.opacity) << c.what;
        EXPECT_EQ(window.ReservedNumber(), c.reserved) << c.what;
        EXPECT_EQ(window.ScrollBar1->value(), 50) << c.what << ": the chooser keeps its designed position";
        EXPECT_EQ(window.Label3->Caption(), TForm4::NoteText()) << c.what;
        EXPECT_EQ(window.Label6->Caption(), QStringLiteral("     Авто-\rобновление")) << c.what;
    }
    // The rows include the interval " 12x" and the opacity 999, so this also shows that the
    // filling does not convert the interval and does not complain about an opacity above 255.
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty()) << "nothing is checked here";
}

// Building a settings window is enough to apply the translucency; nothing is opened or saved here.
// The windows are built one after another on the same main window, so each check starts from the
// value the previous one left.
TEST_F(SettingsWindowTest, TranslucencyReachesTheMainTheAboutAndItsOwnWindow)
{
    StartWith();
    WriteConfig({"0", "no", "disabled", "yes", "10000", "yes", "yes", "100"});
    TForm4 window(WindowInputs());
    EXPECT_EQ(form->AlphaBlendValue(), 100);
    EXPECT_DOUBLE_EQ(form->AboutWindow()->windowOpacity(), WindowOpacity(100));
    EXPECT_DOUBLE_EQ(window.windowOpacity(), WindowOpacity(100));

    // With "no" nothing changes; an opacity beyond 255 leaves the windows opaque.
    WriteConfig({"0", "no", "disabled", "yes", "10000", "yes", "no", "20"});
    // The main window stays at 100 from the step before: "no" neither applies the 20 on the last
    // line nor brings back 255.
    TForm4 unchanged(WindowInputs());
    EXPECT_EQ(form->AlphaBlendValue(), 100);
    WriteConfig({"0", "no", "disabled", "yes", "10000", "yes", "yes", "256"});
    // 256 cut to eight bits would be 0, the most transparent value. Expecting 255 shows that the
    // number is held at the top of the range instead of wrapping.
    TForm4 beyond(WindowInputs());
    EXPECT_EQ(form->AlphaBlendValue(), 255);
    EXPECT_DOUBLE_EQ(beyond.windowOpacity(), 1.0);
    // Nor are they shown below the chooser's lowest, 20.
    WriteConfig({"0", "no", "disabled", "yes", "10000", "yes", "yes", "0"});
    TForm4 invisible(WindowInputs());
    EXPECT_EQ(form->AlphaBlendValue(), 20);
    EXPECT_DOUBLE_EQ(form->AboutWindow()->windowOpacity(), WindowOpacity(20));
    EXPECT_DOUBLE_EQ(invisible.windowOpacity(), WindowOpacity(20));
}

// Both numbers, the reserved one and the opacity, are converted before any control is set. An
// error in either leaves all the controls untouched, and the reserved number is kept if it was
// read before the error.
TEST_F(SettingsWindowTest, ANumberThatDoesNotConvertStopsTheFillingWithTheRestAsDesigned)
{
    StartWith();
    // The empty file fails at the first number, so the reserved number stays 0. The second file
    // gets past "5" and fails at "255 " because of the trailing space; its "no" for the refresh
    // and "yes" for the translucency must then have no effect.
    const struct {
        QByteArray file;
        QString error;
        std::int32_t reserved;
    } cases[] = {
        {"", "error: '' is not a valid integer value", 0},
        {"5\r\nno\r\ndisabled\r\nno\r\n10000\r\nno\r\nyes\r\n255 \r\n",
         "error: '255 ' is not a valid integer value", 5},
    };
    for (const auto& c : cases) {
        WriteBytes("config.cfg", c.file);
        doubles.dialogs.shown.clear();
        // The second file switches the refresh off, so a timer still running after the constructor
        // shows that the filling stopped before it got that far.
        form->Timer3->start();
        TForm4 window(WindowInputs());
        // One box, and the constructor still returns: the error is reported inside the window and
        // does not reach the code that creates it.
        EXPECT_EQ(doubles.dialogs.shown, QStringList{c.error});
        EXPECT_EQ(window.ReservedNumber(), c.reserved);
        EXPECT_TRUE(window.Edit2->text().isEmpty());
        EXPECT_TRUE(form->Timer3->isActive());
        EXPECT_FALSE(window.CheckBox1->isChecked() || window.CheckBox2->isChecked());
        EXPECT_FALSE(window.RadioButton3->isChecked() || window.RadioButton4->isChecked());
        EXPECT_EQ(window.Label3->Caption(), kDesignedNote);
        EXPECT_TRUE(window.Edit3->text().isEmpty());
    }
}

TEST_F(SettingsWindowTest, AtTheFirstStartItShowsTheDefaultsThatStartUpWrites)
{
    // The catalogue exists, so the missing config.cfg is the only thing start-up has to report.
    // StartWith() cannot be used, as it writes a config.cfg.
    WriteBytes("database.db", "");
    Start(); // no config.cfg yet
    TForm4& window = *form->SettingsWindow();
    EXPECT_EQ(doubles.dialogs.shown.size(), 1) << "only the note that the file is missing";
    EXPECT_TRUE(window.CheckBox1->isChecked());
    EXPECT_EQ(window.Edit2->text(), QStringLiteral("10000"));
    EXPECT_TRUE(window.RadioButton3->isChecked());
    EXPECT_EQ(window.Edit3->text(), QStringLiteral("255"));
}

TEST_F(SettingsWindowTest, SavesTheControlsByteForByte)
{
    WriteConfig({"42", "yes", "enabled", "yes", "10000", "yes", "no", "255"});
    WriteBytes("database.db", "");
    Start();
    TForm4& window = *form->SettingsWindow();
    window.show();
    QTest::mouseClick(window.CheckBox1, Qt::LeftButton);
    // Selected first so that the typing replaces the old value. Typed after it, the digits would
    // give 1000020000, which still fits the ten characters allowed.
    window.Edit2->selectAll();
    QTest::keyClicks(window.Edit2, "20000");
    // A Qt radio button or check box reacts only on its indicator and caption, so the click goes
    // near the left edge and not to the centre, which may lie beyond a short caption.
    QTest::mouseClick(window.RadioButton4, Qt::LeftButton, {}, {5, 8});
    QTest::mouseClick(window.CheckBox2, Qt::LeftButton, {}, {5, 8});
    window.ScrollBar1->triggerAction(QAbstractSlider::SliderToMinimum);
    QTest::mouseClick(window.Label2, Qt::LeftButton);
    EXPECT_EQ(ReadBytes("config.cfg"),
              QByteArray("42\r\nno\r\ndisabled\r\nno\r\n20000\r\nno\r\nyes\r\n20\r\n"));
    EXPECT_TRUE(window.isVisible()) << "the window stays open";
    EXPECT_EQ(program.settings.DeleteEnabled, true) << "nothing is applied to the running program";
    EXPECT_TRUE(form->Timer3->isActive());
    EXPECT_EQ(form->AlphaBlendValue(), 255);

    // A number the next start reads is saved as the field holds it, also one
    // that start will find out of range.
    window.Edit2->setText(QStringLiteral("$1388"));
    // Above 255 but still an integer, and being an integer is all the save asks for. Limiting the
    // value is left to the filling, which turns anything above 255 into 255.
    window.Edit3->setText(QStringLiteral("300"));
    window.Label2Click();
    EXPECT_EQ(ReadBytes("config.cfg"),
              QByteArray("42\r\nno\r\ndisabled\r\nno\r\n$1388\r\nno\r\nyes\r\n300\r\n"));
}

// The save checks both fields before it touches the file, so a refusal leaves config.cfg as it
// was, with no log entry and one box that names the field at fault.
TEST_F(SettingsWindowTest, ATextTheNextStartCannotReadIsNotSavedAndTheUserIsToldWhy)
{
    const QString interval =
        QStringLiteral("message: Настройки не сохранены: в поле «Интервал» должно быть целое число.");
    const QString opacity = QStringLiteral(
        "message: Настройки не сохранены: в поле «Уровень прозрачности» должно быть целое число.");
    // Each row has one bad field, so the expected text is unambiguous. A trailing space or an
    // invisible character is refused as firmly as letters, because the integer conversion at the
    // next start would stop at it.
    const struct {
        QString interval;
        QString opacity;
        QString told;
    } cases[] = {
        {QString(), QStringLiteral("255"), interval},
        {QStringLiteral("12\u00AD34"), QStringLiteral("255"), interval}, // a soft hyphen, from an older file
        {QStringLiteral("10000 "), QStringLiteral("255"), interval},
        {QStringLiteral("10000"), QStringLiteral("абв"), opacity},
        {QStringLiteral("10000"), QString(), opacity},
    };
    // One window serves all the rows: a refused save changes nothing that the next row depends on.
    // "Да" is selected in it, so a save that went through would show up in the log as well.
    TForm4& window = StartWith();
    const QByteArray saved = ReadBytes("config.cfg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval.toStdString() + " / " + c.opacity.toStdString());
        WriteBytes("kodrel.log", "");
        doubles.dialogs.shown.clear();
        // Set from code because typing cannot produce these texts: the interval field drops
        // everything but digits on the way in.
        window.Edit2->setText(c.interval);
        window.Edit3->setText(c.opacity);
        QTest::mouseClick(window.Label2, Qt::LeftButton);
        EXPECT_EQ(doubles.dialogs.shown, QStringList{c.told});
        EXPECT_EQ(ReadBytes("config.cfg"), saved) << "nothing is saved";
        EXPECT_EQ(LogText(), QString()) << "nor logged";
    }
}

TEST_F(SettingsWindowTest, ASaveThatCannotBeWrittenIsReportedAndLogsNothing)
{
    TForm4& window = StartWith();
    QFile::remove("config.cfg");
    // A folder under the file's own name makes the write fail without relying on file permissions.
    BlockWithDirectory("config.cfg");
    QTest::mouseClick(window.Label2, Qt::LeftButton); // "Да" is selected
    EXPECT_EQ(doubles.dialogs.shown, QStringList{"error: File access denied"});
    EXPECT_EQ(LogText(), QString()) << "no entry for settings that were not saved";
    EXPECT_TRUE(QFileInfo("config.cfg").isDir());
}

TEST_F(SettingsWindowTest, OpeningSavingAndClosingWithTheirEntries)
{
    TForm4& window = StartWith();
    form->show();
    // Showing the main window has just written an entry of its own, which must not be counted
    // among those below.
    WriteBytes("kodrel.log", "");
    doubles.clock.time = "11:00:00";
    QTest::mouseClick(form->Label16, Qt::LeftButton);
    EXPECT_TRUE(form->isHidden());
    EXPECT_TRUE(window.isVisible());
    doubles.clock.time = "11:05:00"; // the window's own entries keep the opening's stamp
    window.Label2Click();
    window.Label1Click();
    EXPECT_TRUE(window.isHidden());
    EXPECT_TRUE(form->isVisible());
    // Hiding and showing the main window log themselves under the same stamp.
    EXPECT_EQ(LogText(), QStringLiteral("15.12.2026 11:00:00 Открыто окно настроек\r\n"
                                        "15.12.2026 11:00:00 Главное окно скрыто\r\n"
                                        "15.12.2026 11:00:00 Настройки изменены...\r\n"
                                        "15.12.2026 11:00:00 Выход без изменения настроек...\r\n"
                                        "15.12.2026 11:00:00 Главное окно показано\r\n"));

    // Saving "Нет" writes no entry, also while the log is on.
    WriteBytes("kodrel.log", "");
    // Whether a save is logged depends on the button selected in the window, not on the setting
    // the program runs with, which is still "yes" here.
    window.RadioButton4->setChecked(true);
    window.Label2Click();
    EXPECT_EQ(LogText(), QString());
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty());
}

// A close from the window manager (Alt+F4) would leave no window shown: it
// goes back as «Назад» does, with its entry.
TEST_F(SettingsWindowTest, AClosingFromTheWindowManagerGoesBackToTheMainWindow)
{
    TForm4& window = StartWith();
    form->show();
    form->Label16Click();
    WriteBytes("kodrel.log", "");
    // close() returns false because the window refuses the event; it is hidden by the way back to
    // the main window, not by the closing itself.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isHidden());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(LogText(), QStringLiteral("15.12.2026 10:15:00 Выход без изменения настроек...\r\n"
                                        "15.12.2026 10:15:00 Главное окно показано\r\n"));
}

// The counterpart of saving "Нет" with the log on: opening, the save of "no", going back and
// showing the main window again all stay silent, and only the save with "Да" selected writes,
// although the running program still has its log off.
TEST_F(SettingsWindowTest, WithTheLogOffOnlyASavedYesIsLogged)
{
    TForm4& window = StartWith(QStringLiteral("no"));
    form->Label16Click();
    EXPECT_TRUE(window.isVisible());
    window.Label2Click(); // the file now says "no" as well
    window.RadioButton3->setChecked(true);
    window.Label2Click();
    window.Label1Click();
    EXPECT_EQ(LogText(), QStringLiteral("15.12.2026 10:15:00 Настройки изменены...\r\n"));
}

TEST_F(SettingsWindowTest, AMissingLogStopsTheOpeningAndIsPassedOverInTheWindow)
{
    TForm4& window = StartWith();
    form->show();
    QFile::remove("kodrel.log");
    // The entry for the opening is written before the windows change places, so a failure there
    // leaves the main window visible and the settings window hidden.
    QTest::mouseClick(form->Label16, Qt::LeftButton);
    EXPECT_EQ(doubles.dialogs.shown, QStringList{"error: File not found"});
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(window.isHidden());

    doubles.dialogs.shown.clear();
    // Shown directly, since the regular opening has just been refused for want of the log.
    window.show();
    window.Label2Click();
    window.Label1Click();
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty());
    // Entries are only added to a log that exists; saving and going back must not create one.
    EXPECT_FALSE(QFile::exists("kodrel.log"));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(SettingsWindowTest, TheIntervalTakesDigitsAndBackspaceUpToTenCharacters)
{
    TForm4& window = StartWith();
    TEdit* edit = window.Edit2;
    edit->clear();
    QTest::keyClicks(edit, "1a2 -3.x");
    EXPECT_EQ(edit->text(), QStringLiteral("123"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    // Two characters are already there, so the first eight of these digits fill the field to ten
    // and the last five are dropped.
    QTest::keyClicks(edit, "3456789012345");
    EXPECT_EQ(edit->text(), QStringLiteral("1234567890"));
    // A selected digit can still be typed over; keys that type nothing keep working.
    QTest::keyClick(edit, Qt::Key_Left);
    // The first Left puts the cursor before the final 0, and this one selects the 9, which the 5
    // then replaces. A limit that looked only at the current length would refuse the key in a full
    // field.
    QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(edit, '5');
    EXPECT_EQ(edit->text(), QStringLiteral("1234567850"));
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), QStringLiteral("234567850"));
    QTest::keyClick(edit, 'v', Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("234567850")) << "nothing is pasted in";
    QTest::keyClick(edit, 'a', Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QString()) << "select all, then Backspace";
}

// Only the ten ASCII digits get in: no invisible character (which the next
// start would stop at), no other script's digit, whatever way it comes.
TEST_F(SettingsWindowTest, TheIntervalTakesNoCharacterButTheAsciiDigits)
{
    TForm4& window = StartWith();
    TEdit* edit = window.Edit2;
    // The starting text "12" is far below ten characters, so what is refused here is the character
    // and not the length. The mathematical digit takes two UTF-16 units, so a check that reads one
    // unit at a time meets two surrogates.
    const struct {
        const char* what;
        QString text;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"soft hyphen", QStringLiteral("\u00AD"), Qt::NoModifier},
        {"Arabic-Indic three", QStringLiteral("\u0663"), Qt::NoModifier},
        {"a character beyond 16 bits", QString::fromUcs4(U"\U0001D7D9"), Qt::NoModifier}, // a mathematical 1
        {"a letter with Meta", QStringLiteral("a"), Qt::MetaModifier},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.what);
        edit->setText(QStringLiteral("12"));
        // Sent with an unknown key code, so that the field can judge the event only by its text
        // and modifiers.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, key.text, key.modifiers);
        EXPECT_EQ(edit->text(), QStringLiteral("12"));
    }

    // An input method's text is held to the same.
    edit->setText(QStringLiteral("12"));
    QInputMethodEvent composed(QString(), {});
    // The commit is taken or refused as a whole: the soft hyphen keeps out the 3 and the 4 as
    // well, and the field stays at "12" instead of becoming "1234".
    composed.setCommitString(QStringLiteral("3\u00AD4"));
    QCoreApplication::sendEvent(edit, &composed);
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    // Digits alone do get in this way, so input methods are filtered and not simply switched off.
    composed.setCommitString(QStringLiteral("34"));
    QCoreApplication::sendEvent(edit, &composed);
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));
}

TEST_F(SettingsWindowTest, TheOpacityChooserFeedsTheFieldAndTheHintReplacesTheNote)
{
    TForm4& window = StartWith();
    // The chooser stands at its designed 50 whatever opacity the file holds, so one step gives 51
    // even though the field showed 255 until now.
    window.ScrollBar1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(window.Edit3->text(), QStringLiteral("51"));
    EXPECT_EQ(window.Label3->Caption(), TForm4::OpacityHint());
    window.ScrollBar1->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(window.Edit3->text(), QStringLiteral("255"));
    // At either end a further step changes nothing, which keeps the value from the chooser between
    // 20 and 255.
    window.ScrollBar1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(window.Edit3->text(), QStringLiteral("255"));
    window.ScrollBar1->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(window.Edit3->text(), QStringLiteral("20"));
    window.ScrollBar1->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(window.Edit3->text(), QStringLiteral("20"));

    const struct {
        const char* what;
        std::function<void(TForm4&)> act;
        bool hint;
    } cases[] = {
        {"Label13 entered", [](TForm4& w) { Enter(w.Label13); }, true},
        {"move over Edit3", [](TForm4& w) { MoveMouseOver(w.Edit3); }, true},
        {"move over CheckBox2", [](TForm4& w) { MoveMouseOver(w.CheckBox2); }, true},
        {"move over the group box",
         [](TForm4& w) {
             MoveMouseOver(w.GroupBox2, {120, 95});
         },
         true},
        {"move over Label7", [](TForm4& w) { MoveMouseOver(w.Label7); }, false},
        {"move over Edit2", [](TForm4& w) { MoveMouseOver(w.Edit2); }, false},
        {"move over the window",
         [](TForm4& w) {
             MoveMouseOver(&w, {150, 150});
         },
         false},
    };
    for (const auto& c : cases) {
        // Put back for every row; otherwise the hint left by one row would satisfy the next. It
        // also means the rows without a hint show that the note is left alone, not that the hint
        // is taken away again.
        window.Label3->SetCaption(TForm4::NoteText());
        c.act(window);
        EXPECT_EQ(window.Label3->Caption(), c.hint ? TForm4::OpacityHint() : TForm4::NoteText()) << c.what;
    }
}

// Hovering changes both the caption and the colour, and leaving has to restore both exactly: a
// bracket left behind would become part of the caption.
TEST_F(SettingsWindowTest, LabelButtonsShowTheirCaptionsInBracketsWhileHovered)
{
    TForm4& window = StartWith();
    const struct {
        TLabel* label;
        QString caption;
    } cases[] = {
        {window.Label1, "Назад"},
        {window.Label2, "Сохранить..."},
        {window.Label10, "Конвертировать базу"},
        {window.Label14, "Отправить"},
    };
    for (const auto& c : cases) {
        Enter(c.label);
        EXPECT_EQ(c.label->Caption(), "[" + c.caption + "]");
        EXPECT_EQ(FontColorOf(c.label), kYellow);
        Leave(c.label);
        EXPECT_EQ(c.label->Caption(), c.caption);
        EXPECT_EQ(FontColorOf(c.label), kLime);
    }
}

TEST_F(SettingsWindowTest, ConvertsThePerDiscFiles)
{
    TForm4& window = StartWith();
    // The two characters before each value are dropped and the values change order: the record is
    // the file name, then line b, line a and line c, giving old.cd:today:Ann:CD. Each record
    // starts with a line break, hence the leading \r\n in an otherwise empty catalogue.
    WriteBytes("old.cd", "a:Ann\r\nb:today\r\nc:CD");
    QTest::mouseClick(window.Label10, Qt::LeftButton);
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nold.cd:today:Ann:CD"));
    EXPECT_FALSE(QFile::exists("old.cd"));
    EXPECT_TRUE(LogText().endsWith(QStringLiteral(" Конвертация базы завершена\r\n")));
}

// The conversion only adds records: it needs no backup, and a backup/ that
// could not take one does not stop it.
TEST_F(SettingsWindowTest, ConvertsWithoutABackupSinceItOnlyAddsRecords)
{
    TForm4& window = StartWith();
    WriteBytes("database.db", "\r\nkept:1 May:Bob:DVD");
    WriteBytes("old.cd", "a:Ann\r\nb:today\r\nc:CD");
    // A plain file in the place of the folder, so that any attempt to make a backup there would
    // fail and show itself as an error box or an unconverted file.
    WriteBytes("backup", "not a folder");
    doubles.dialogs.shown.clear();
    QTest::mouseClick(window.Label10, Qt::LeftButton);
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nkept:1 May:Bob:DVD\r\nold.cd:today:Ann:CD"));
    EXPECT_FALSE(QFile::exists("old.cd"));
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty()) << doubles.dialogs.shown.join('|').toStdString();
}

TEST_F(SettingsWindowTest, MailsTheLogAfterItsNotice)
{
    TForm4& window = StartWith();
    // A value the test cannot reach by sending, so that a notice that never appeared is not
    // mistaken for one that appeared before any mail was sent.
    std::size_t sentWhileNoticeOpen = 99;
    // Runs while the double is showing a box, and so records how many mails had gone out at that
    // moment.
    doubles.dialogs.onBox = [&] { sentWhileNoticeOpen = doubles.mail.sent.size(); };
    QTest::mouseClick(window.Label14, Qt::LeftButton);
    EXPECT_EQ(doubles.dialogs.shown, QStringList{kMailNotice});
    EXPECT_EQ(sentWhileNoticeOpen, 0U) << "the notice comes first";
    // An assertion that ends the test, because front() on an empty list is undefined behaviour.
    ASSERT_EQ(doubles.mail.sent.size(), 1U);
    const MailMessage& message = doubles.mail.sent.front();
    EXPECT_EQ(message.subject, QStringLiteral("Kodrel 2.4.3 log"));
    EXPECT_EQ(message.recipient, QStringLiteral(KODREL_MAIL_ADDRESS));
    EXPECT_EQ(message.body, QStringLiteral("Лог от пользователя."));
    EXPECT_EQ(message.attachmentPath, QDir::current().absoluteFilePath("kodrel.log"));
    EXPECT_TRUE(QFileInfo(message.attachmentPath).isAbsolute());
    EXPECT_EQ(message.attachmentName, QStringLiteral("it is a log"));
    EXPECT_EQ(LogText(), QString()) << "mailing is not logged";
}

// The notice comes up in both halves, as it precedes the sending and the check of the attachment.
// What differs is the cause: the mail double refuses in the first half, and the log file is absent
// in the second.
TEST_F(SettingsWindowTest, AMailThatCannotGoEndsWithTheErrorBoxNamingTheCause)
{
    TForm4& window = StartWith();
    doubles.mail.failure = QStringLiteral("не найдена почтовая программа");
    QTest::mouseClick(window.Label14, Qt::LeftButton);
    EXPECT_EQ(
        doubles.dialogs.shown,
        (QStringList{kMailNotice, QStringLiteral("error: Не удалось передать письмо почтовой программе: "
                                                 "не найдена почтовая программа")}));

    doubles.mail.failure.clear();
    doubles.mail.sent.clear();
    doubles.dialogs.shown.clear();
    QFile::remove("kodrel.log");
    QTest::mouseClick(window.Label14, Qt::LeftButton);
    // Checked before the two entries are indexed below.
    ASSERT_EQ(doubles.dialogs.shown.size(), 2);
    EXPECT_EQ(doubles.dialogs.shown[0], kMailNotice);
    EXPECT_EQ(doubles.dialogs.shown[1],
              QStringLiteral("error: The log cannot be attached: there is no file ") +
                  QDir::current().absoluteFilePath("kodrel.log"));
    // The missing file is noticed before the message is handed over, so no mail goes out without
    // its attachment.
    EXPECT_TRUE(doubles.mail.sent.empty());
    EXPECT_FALSE(QFile::exists("kodrel.log"));
}

} // namespace

namespace {

// The last value of a row says whether pressing and moving on that widget has to move the window.
// The rows with false matter just as much: a drag begun on the edit field, the check box or
// «Назад» must not carry the window along.
TEST_F(SettingsWindowTest, TheBackgroundTheGroupBoxAndThePlainTextsDragTheWindow)
{
    TForm4& window = StartWith();
    window.show();
    ExpectDrags(window,
                {
                    {"window", &window, true},
                    {"group box", window.GroupBox2, true},
                    {"Label3", window.Label3, true},
                    {"Label6", window.Label6, true},
                    {"Label8", window.Label8, true},
                    {"Label13", window.Label13, true},
                    {"Label7", window.Label7, false},
                    {"Edit2", window.Edit2, false},
                    {"«Назад»", window.Label1, false},
                    {"CheckBox2", window.CheckBox2, false},
                },
                QPoint(150, 150));
}

} // namespace
