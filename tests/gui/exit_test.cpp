/*
 * Checks how the program leaves: the exit request, the fade that follows it, the closing log
 * entry, and the splash window's hand-over to the main window. The fade is driven by calling the
 * timer handler directly, so no real time passes, while exit codes, key events, dialogs and the
 * clock come from recorded doubles. Ending the program raises an exception instead of stopping the
 * process, which lets a test look at the window and log afterwards. The splash tests need none of
 * this and build the window on its own, with callbacks that count.
 */
#include "main_window_fixture.h"
#include "windows/TForm3.h"

#include <QCloseEvent>
#include <QDir>
#include <QMouseEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

class ExitTest : public MainWindowTest {
protected:
    // The log file has to exist before the start, since a write to a missing one is reported as an
    // error. Key events from start-up are dropped so that a test sees only those its own steps
    // cause.
    TForm1& StartWithLog()
    {
        WriteDefaultConfig();
        WriteBytes("database.db", "");
        WriteBytes("kodrel.log", "");
        TForm1& window = Start();
        doubles.keyboard.events.clear();
        return window;
    }
    // Ticks the fade until the program ends; the number of ticks it took.
    int FadeToTheEnd(TForm1& window)
    {
        int ticks = 0;
        // The limit of 1000 turns a fade that never ends into a failed count instead of a hang.
        while (exitCodes.empty() && ticks < 1000) {
            RunGuarded([&window] { window.Timer2Timer(); }); // the last tick ends the program
            ++ticks;
            EXPECT_GE(window.AlphaBlendValue(), 0);
            EXPECT_LE(window.AlphaBlendValue(), 255);
        }
        return ticks;
    }
};

TEST_F(ExitTest, ExitLogsFadesAndEndsOnTheFiftySecondTick)
{
    TForm1& window = StartWithLog();
    // Moved only after the start, so the start-up entry keeps 10:15:00 and the exit entries show
    // 12:00:00.
    doubles.clock.time = "12:00:00";
    window.Label2Click();
    EXPECT_FALSE(window.Timer4->isActive());
    EXPECT_TRUE(window.Timer2->isActive());
    // Num Lock on, Scroll Lock off, Caps Lock off.
    EXPECT_EQ(doubles.keyboard.events, (QStringList{"down Num", "up Num", "up Scroll", "up Caps"}));
    const QString started = QStringLiteral("15.12.2026 10:15:00 Программа запущена!\r\n");
    EXPECT_EQ(LogText(), started + QStringLiteral("15.12.2026 12:00:00 Попытка выхода из программы...\r\n"));

    // Each tick takes 5 off the opacity: 255 reaches 0 after 51 ticks, and the next tick ends the
    // program.
    EXPECT_EQ(FadeToTheEnd(window), 52);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(window.AlphaBlendValue(), 0);

    // The whole log is compared after the window is gone, so a second closing entry from its
    // destruction would show up too.
    form.reset();
    EXPECT_EQ(LogText(), started + QStringLiteral("15.12.2026 12:00:00 Попытка выхода из программы...\r\n"
                                                  "15.12.2026 12:00:00 Успешно...\r\n"));
}

TEST_F(ExitTest, AnOpacityThatIsNotAMultipleOfFiveStillReachesZero)
{
    TForm1& window = StartWithLog();
    for (int start : {254, 3, 1}) {
        // A code left from the previous round would stop FadeToTheEnd before its first tick.
        exitCodes.clear();
        window.SetAlphaBlendValue(start);
        const int ticks = FadeToTheEnd(window);
        // The division rounds up, plus one tick to end: 254 gives 51 + 1 = 52, while 3 and 1 both
        // give 1 + 1 = 2. The last step stops at 0 instead of going below it.
        EXPECT_EQ(ticks, (start + 4) / 5 + 1) << start;
        EXPECT_EQ(exitCodes, std::vector<int>{0}) << start;
    }
}

TEST_F(ExitTest, ASecondExitDuringTheFadeOnlyLogsAgain)
{
    TForm1& window = StartWithLog();
    window.BeginExit();
    for (int i = 0; i < 10; ++i)
        window.Timer2Timer();
    window.BeginExit();
    // Ten ticks take 255 to 205, and the second request does not set it back. The remaining 41
    // steps and the ending tick make 42, so the total is still 52.
    EXPECT_EQ(window.AlphaBlendValue(), 205);
    EXPECT_EQ(LogText().count(QStringLiteral("Попытка выхода")), 2);
    EXPECT_EQ(FadeToTheEnd(window), 42);
}

TEST_F(ExitTest, ALogThatCannotBeWrittenIsShownAndTheExitGoesOn)
{
    // Two ways for the write to fail, each with its own message: the log is missing, or a folder
    // stands in its place.
    for (const bool logIsAFolder : {false, true}) {
        TForm1& window = StartWithLog();
        QFile::remove("kodrel.log");
        if (logIsAFolder)
            BlockWithDirectory("kodrel.log");
        doubles.dialogs.shown.clear();
        exitCodes.clear();
        window.Label2->OnClick();
        const QString error = logIsAFolder ? "error: File access denied" : "error: File not found";
        EXPECT_EQ(doubles.dialogs.shown, QStringList{error}) << logIsAFolder;
        EXPECT_TRUE(window.Timer2->isActive()) << logIsAFolder;
        EXPECT_EQ(FadeToTheEnd(window), 52) << logIsAFolder;
        EXPECT_EQ(exitCodes, std::vector<int>{0}) << logIsAFolder;
        // One error comes from the exit request and one from the closing entry at the end; neither
        // stops the fade.
        EXPECT_EQ(doubles.dialogs.shown, (QStringList{error, error})) << "the closing entry's failure too";
        form.reset();
        // Does nothing in the round without a folder.
        QDir().rmdir("kodrel.log");
    }
}

TEST_F(ExitTest, WithTheLogOffAndNoLogFileTheFadeEndsTheProgramRestoringTheLightsAtEveryTick)
{
    WriteConfig({"0", "no", "disabled", "yes", "10000", "no", "no", "255"});
    WriteBytes("database.db", "");
    TForm1& window = Start();
    ASSERT_FALSE(program.log.enabled());
    window.Label2Click();
    ASSERT_TRUE(window.Timer2->isActive());
    int ticks = 0;
    while (exitCodes.empty() && ticks < 100) {
        // All three lights are set wrong before every tick, so each key must be pressed to put it
        // right. A light that is already right gets only the "up" event, as in the first test.
        doubles.keyboard.toggled = {
            {LockKey::NumLock, false}, {LockKey::CapsLock, true}, {LockKey::ScrollLock, true}};
        doubles.keyboard.events.clear();
        RunGuarded([&window] { window.Timer2Timer(); });
        ++ticks;
        ASSERT_EQ(doubles.keyboard.events,
                  (QStringList{"down Num", "up Num", "down Scroll", "up Scroll", "down Caps", "up Caps"}))
            << "tick " << ticks;
    }
    EXPECT_EQ(ticks, 52);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty());
    form.reset();
    EXPECT_FALSE(QFile::exists("kodrel.log"));
}

TEST_F(ExitTest, TheWindowRefusesToClose)
{
    TForm1& window = StartWithLog();
    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    // A new close event starts out accepted, so finding it not accepted proves that the window
    // refused it.
    QCloseEvent event;
    QCoreApplication::sendEvent(&window, &event);
    EXPECT_FALSE(event.isAccepted());
}

TEST_F(ExitTest, TheClosingEntryIsWrittenOnceHoweverTheProcessEnds)
{
    StartWithLog();
    // Ending twice and then destroying the window gives three chances to write the entry, of which
    // only the first may count.
    EXPECT_THROW(program.end(0), EAbort); // the process ends
    EXPECT_THROW(program.end(0), EAbort);
    form.reset(); // and the window is destroyed as well
    EXPECT_EQ(LogText().count(QStringLiteral("Успешно...")), 1);
}

TEST_F(ExitTest, ClosingEntryFailureIsShownAndTheEndGoesOn)
{
    StartWithLog();
    QFile::remove("kodrel.log");
    // Here the program was not ended first, so destroying the window is what tries to write the
    // closing entry.
    form.reset();
    EXPECT_EQ(doubles.dialogs.shown, QStringList{"error: File not found"});
}

TEST(Splash, HandsOverOnTheTimerOrAClickAndOnlyOnce)
{
    for (const bool byClick : {false, true}) {
        SCOPED_TRACE(byClick ? "click" : "timer");
        TForm3 splash;
        int shown = 0;
        splash.ShowMainWindow = [&] { ++shown; };
        EXPECT_EQ(splash.Timer1->interval(), 5000);
        EXPECT_TRUE(splash.Timer1->isActive());
        EXPECT_EQ(splash.size(), QSize(332, 94));
        EXPECT_EQ(splash.imback->pixmap().size(), QSize(329, 96));
        splash.show();
        if (byClick) {
            const QPointF at(10, 10);
            QMouseEvent press(QEvent::MouseButtonPress, at, splash.imback->mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, at, splash.imback->mapToGlobal(at),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(splash.imback, &press);
            QCoreApplication::sendEvent(splash.imback, &release);
            // A click while the main window still starts up hands over once that has ended.
            EXPECT_EQ(shown, 0);
            EXPECT_TRUE(splash.isVisible());
            splash.StartUpEnded();
        } else {
            QSignalSpy fired(splash.Timer1, &QTimer::timeout);
            // Waits in real time; 7000 ms leaves a margin over the 5000 ms interval. Unlike the
            // click, the timer hands over without StartUpEnded being called.
            ASSERT_TRUE(fired.wait(7000));
        }
        EXPECT_EQ(shown, 1) << byClick;
        EXPECT_FALSE(splash.isVisible()) << byClick;
        EXPECT_FALSE(splash.Timer1->isActive()) << "the timer never fires after the hand-over";
        // What it showed is let go: the picture and the window with its drawing.
        QCoreApplication::processEvents();
        EXPECT_TRUE(splash.imback->pixmap().isNull());
        EXPECT_EQ(splash.windowHandle(), nullptr);
    }
}

TEST(Splash, ShowsAtStartOnlyWhenItHasNotHandedOverYet)
{
    TForm3 waiting;
    waiting.ShowAtStart();
    EXPECT_TRUE(waiting.isVisible());

    // A start-up box held open for five seconds: the hand-over ran inside it.
    TForm3 handedOver;
    int shown = 0;
    handedOver.ShowMainWindow = [&] { ++shown; };
    // Calls the timer's handler directly to get the hand-over without the wait. The later
    // ShowAtStart must neither bring the splash back nor hand over again.
    handedOver.Timer1Timer();
    handedOver.ShowAtStart();
    EXPECT_FALSE(handedOver.isVisible());
    EXPECT_EQ(shown, 1);
}

TEST(Splash, ClosingItEndsTheProgram)
{
    TForm3 splash;
    int ended = 0;
    splash.OnClosed = [&] { ++ended; };
    splash.show();
    splash.close();
    EXPECT_EQ(ended, 1);
}

} // namespace
