#include "app/indicators.h"
#include "build_settings.h"
#include "main_window_fixture.h"
#include "synthetic_input.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace kodrel;
using namespace kodrel::test;

namespace {

const QStringList kRestoreFromAllWrong{"down Num",  "up Num",    "down Scroll",
                                       "up Scroll", "down Caps", "up Caps"};

class EffectsTest : public MainWindowTest {
protected:
    TForm1& StartWith(const QString& logLine)
    {
        SettingsLines lines = DefaultSettingsLines();
        lines[Setting::LogEnabled] = logLine;
        WriteConfig(lines.lines);
        WriteBytes("database.db", "");
        TForm1& window = Start();
        window.Timer1->stop(); // the tests tick the timers themselves
        window.Timer3->stop();
        window.Timer4->stop();
        doubles.keyboard.events.clear();
        return window;
    }
    // Shown and active, holding the keyboard focus itself: the window in use.
    static void InUse(TForm1& window)
    {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(window.isActiveWindow());
        window.setFocus();
    }
    // Num Lock off, Caps Lock and Scroll Lock on: every switch to the rest state shows a full press.
    void AllLightsWrong()
    {
        doubles.keyboard.toggled = {
            {LockKey::NumLock, false}, {LockKey::CapsLock, true}, {LockKey::ScrollLock, true}};
        doubles.keyboard.events.clear();
    }
};

TEST(LockKeys, ATogglePressedOnlyWhenItDiffersFromTheWantedState)
{
    const struct {
        void (*set)(IKeyboard&, bool);
        LockKey key;
        bool before;
        bool wanted;
        QStringList events;
    } cases[] = {
        {SetCapsLock, LockKey::CapsLock, true, true, {"up Caps"}},
        {SetCapsLock, LockKey::CapsLock, false, true, {"down Caps", "up Caps"}},
        {SetNumLock, LockKey::NumLock, true, false, {"down Num", "up Num"}},
        {SetNumLock, LockKey::NumLock, true, true, {"up Num"}},
        {SetScrollLock, LockKey::ScrollLock, false, false, {"up Scroll"}},
        {SetScrollLock, LockKey::ScrollLock, false, true, {"down Scroll", "up Scroll"}},
    };
    for (const auto& c : cases) {
        RecordingKeyboard keyboard;
        keyboard.toggled[c.key] = c.before;
        c.set(keyboard, c.wanted);
        const auto what =
            (RecordingKeyboard::Name(c.key) + (c.before ? " on" : " off") + (c.wanted ? " to on" : " to off"))
                .toStdString();
        EXPECT_EQ(keyboard.events, c.events) << what;
        EXPECT_EQ(keyboard.toggled[c.key], c.wanted) << what;
    }
}

TEST(LockKeys, RestoreSwitchesNumLockOnThenScrollLockAndCapsLockOff)
{
    RecordingKeyboard keyboard;
    keyboard.toggled = {{LockKey::NumLock, false}, {LockKey::CapsLock, true}, {LockKey::ScrollLock, true}};
    RestoreIndicators(keyboard);
    EXPECT_EQ(keyboard.events, kRestoreFromAllWrong);
    keyboard.events.clear();
    RestoreIndicators(keyboard);
    EXPECT_EQ(keyboard.events, (QStringList{"up Num", "up Scroll", "up Caps"}));
}

// The main window's ending and a termination's last resort (on a thread of
// its own) may both restore the lights on the way out; the one that comes
// second leaves them alone.
TEST(LockKeys, TheLightsAreRestoredOnceOnTheWayOut)
{
    test::Doubles doubles;
    Program program(doubles.services, [](int) {});
    RecordingKeyboard first;
    RecordingKeyboard second;
    first.toggled = {{LockKey::NumLock, false}, {LockKey::CapsLock, true}, {LockKey::ScrollLock, true}};
    second.toggled = first.toggled; // what the second read before the first was done
    std::thread other([&] { program.restoreLightsAtEnd(first); });
    other.join();
    program.restoreLightsAtEnd(second);
    EXPECT_EQ(first.events, kRestoreFromAllWrong);
    EXPECT_TRUE(second.events.isEmpty()) << second.events.join(", ").toStdString();
}

TEST_F(EffectsTest, EventsThatStartAndStopTheShow)
{
    TForm1& window = StartWith("no");
    InUse(window);
    const struct {
        const char* event;
        std::function<void()> act;
        bool runningBefore; // and a tick has changed the lights
        bool runningAfter;
        QStringList events;
    } cases[] = {
        {"background move",
         [&] {
             MoveMouseOver(&window, {30, 150});
         },
         false,
         true,
         {}},
        {"move over the bevel, drawn on the background",
         [&] { MoveMouseOver(window.Bevel1); },
         false,
         true,
         {}},
        {"move over a plain label", [&] { MoveMouseOver(window.Label1); }, false, false, {}},
        {"move over a label button", [&] { MoveMouseOver(window.Label2); }, false, false, {}},
        {"move over the logo", [&] { MoveMouseOver(window.Image); }, false, false, {}},
        {"move over a radio button", [&] { MoveMouseOver(window.RadioButton1); }, false, false, {}},
        {"activation", [&] { window.FormActivate(); }, false, true, {}},
        {"deactivation",
         [&] { window.FormDeactivate(); },
         true,
         false,
         {"down Num", "up Num", "down Caps", "up Caps", "down Scroll", "up Scroll"}},
        {"Edit1 move", [&] { MoveMouseOver(window.Edit1); }, true, false, kRestoreFromAllWrong},
        {"Edit2 move", [&] { MoveMouseOver(window.Edit2); }, true, false, kRestoreFromAllWrong},
        {"Edit3 move", [&] { MoveMouseOver(window.Edit3); }, true, false, kRestoreFromAllWrong},
        {"the mouse leaves the window", [&] { Leave(&window); }, true, false, kRestoreFromAllWrong},
        {"end of the program", [&] { RunGuarded([&] { window.EndProgram(); }); }, true, false,
         kRestoreFromAllWrong},
    };
    for (const auto& c : cases) {
        window.Timer4->stop();
        if (c.runningBefore) {
            window.Timer4->start();
            window.Timer4Timer();
        }
        AllLightsWrong();
        c.act();
        EXPECT_EQ(window.Timer4->isActive(), c.runningAfter) << c.event;
        EXPECT_EQ(doubles.keyboard.events, c.events) << c.event;
    }
}

TEST_F(EffectsTest, ActivationChangesOfTheWindowReachTheShow)
{
    TForm1& window = StartWith("no");
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(window.isActiveWindow());
    EXPECT_TRUE(window.Timer4->isActive());

    window.Timer4Timer();
    AllLightsWrong();
    QApplication::setActiveWindow(nullptr);
    ASSERT_FALSE(window.isActiveWindow());
    EXPECT_FALSE(window.Timer4->isActive());
    EXPECT_EQ(doubles.keyboard.events,
              (QStringList{"down Num", "up Num", "down Caps", "up Caps", "down Scroll", "up Scroll"}));

    // A show that changed nothing before it ended leaves the lights as they are.
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(window.Timer4->isActive());
    AllLightsWrong();
    QApplication::setActiveWindow(nullptr);
    EXPECT_FALSE(window.Timer4->isActive());
    EXPECT_EQ(doubles.keyboard.events, QStringList{});
}

// The show's key events reach whichever window holds the keyboard focus,
// also another program's: while this window is not in use (hidden at
// start-up, behind a start-up box, or left for another window) nothing starts
// the show, a tick of a show still running ends it before it sends a key,
// and the lights, which are then the user's, are left as they are.
TEST_F(EffectsTest, AWindowNotInUseLeavesTheLightsAlone)
{
    TForm1& window = StartWith("no");
    const struct {
        const char* state;
        std::function<void()> enter;
    } states[] = {
        {"hidden", [&] { window.hide(); }},
        {"shown, another window in use",
         [&] {
             window.show();
             QApplication::setActiveWindow(nullptr);
         }},
    };
    for (const auto& state : states) {
        state.enter();
        ASSERT_FALSE(window.isActiveWindow()) << state.state;
        const struct {
            const char* event;
            std::function<void()> act;
        } cases[] = {
            {"background move",
             [&] {
                 MoveMouseOver(&window, {30, 150});
             }},
            {"move over the bevel", [&] { MoveMouseOver(window.Bevel1); }},
            {"activation handler", [&] { window.FormActivate(); }},
            {"Edit1 move", [&] { MoveMouseOver(window.Edit1); }},
            {"Edit2 move", [&] { MoveMouseOver(window.Edit2); }},
            {"Edit3 move", [&] { MoveMouseOver(window.Edit3); }},
            {"a tick of a show left running",
             [&] {
                 window.Timer4->start();
                 window.Timer4Timer();
             }},
        };
        for (const auto& c : cases) {
            window.Timer4->stop();
            AllLightsWrong();
            c.act();
            EXPECT_FALSE(window.Timer4->isActive()) << state.state << ": " << c.event;
            EXPECT_EQ(doubles.keyboard.events, QStringList{}) << state.state << ": " << c.event;
        }
    }
}

// The show's key events reach the focused field: typing there while the mouse
// rests on the background would come out scrambled. A field taking the focus
// (a click or Tab) ends the show; the mouse and the activation start it again
// only once the window itself holds the focus (a click on its background).
TEST_F(EffectsTest, TheShowNeverRunsWhileAFieldHasTheFocus)
{
    TForm1& window = StartWith("no");
    InUse(window);
    EXPECT_EQ(QApplication::focusWidget(), &window) << "no field has the focus at first";
    EXPECT_TRUE(window.Timer4->isActive());

    const struct {
        QWidget* field;
        bool byTab; // from the window, else by a click
    } cases[] = {
        {window.Edit2, true},
        {window.Edit3, false},
        {window.Edit1, false},
        {window.ComboBox1, false},
    };
    for (const auto& c : cases) {
        const char* what = c.field->metaObject()->className();
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, {30, 150});
        ASSERT_EQ(QApplication::focusWidget(), &window) << what;
        MoveMouseOver(&window, {30, 150});
        ASSERT_TRUE(window.Timer4->isActive()) << what;
        window.Timer4Timer();
        AllLightsWrong();
        if (c.byTab)
            QTest::keyClick(&window, Qt::Key_Tab);
        else
            QTest::mouseClick(c.field, Qt::LeftButton);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused == c.field || c.field->isAncestorOf(focused)) << what;
        EXPECT_FALSE(window.Timer4->isActive()) << what;
        EXPECT_EQ(doubles.keyboard.events, kRestoreFromAllWrong) << what;

        MoveMouseOver(&window, {30, 150}); // the mouse comes to rest on the background
        EXPECT_FALSE(window.Timer4->isActive()) << what;
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(&window);
        EXPECT_FALSE(window.Timer4->isActive()) << what << ": the field has the focus again";
    }
}

// Whether the show still runs at each key event: Edit3 stops it before the
// lights are restored, Edit1 and Edit2 after.
TEST_F(EffectsTest, Edit3StopsTheShowBeforeRestoringTheLights)
{
    class WatchingKeyboard final : public IKeyboard {
    public:
        bool isToggled(LockKey key) override { return inner.isToggled(key); }
        void keyDown(LockKey key) override
        {
            Note();
            inner.keyDown(key);
        }
        void keyUp(LockKey key) override
        {
            Note();
            inner.keyUp(key);
        }
        void Note() { seen << (running && running() ? "running" : "stopped"); }
        RecordingKeyboard inner;
        std::function<bool()> running;
        QStringList seen;
    } keyboard;
    Services services{doubles.dialogs, doubles.clock, keyboard, doubles.shell, doubles.mail, doubles.screen};
    Program watched(services, [](int) {});
    WriteDefaultConfig();
    WriteBytes("database.db", "");
    TForm1 window(services, watched.log, watched.settings, watched.state.grabPoint, watched);
    window.FormCreate({});
    InUse(window);
    keyboard.running = [&window] { return window.Timer4->isActive(); };

    const struct {
        TEdit* edit;
        QString seen;
    } cases[] = {
        {window.Edit1, "running"},
        {window.Edit2, "running"},
        {window.Edit3, "stopped"},
    };
    for (const auto& c : cases) {
        window.Timer4->start();
        window.Timer4Timer();
        keyboard.inner.toggled = {
            {LockKey::NumLock, true}, {LockKey::CapsLock, false}, {LockKey::ScrollLock, false}};
        keyboard.seen.clear();
        MoveMouseOver(c.edit);
        EXPECT_EQ(keyboard.seen, QStringList(3, c.seen))
            << c.edit->geometry().x() << "," << c.edit->geometry().y();
    }
}

TEST_F(EffectsTest, TheShowDrawsEachOfSixOutcomesAboutEquallyOften)
{
    TForm1& window = StartWith("no");
    InUse(window);
    window.Timer4->stop();
    std::map<QString, int> outcomes;
    for (int tick = 0; tick < 600; ++tick) {
        doubles.keyboard.events.clear();
        window.Timer4Timer();
        const QStringList& events = doubles.keyboard.events;
        ASSERT_TRUE(events.size() == 1 || events.size() == 2) << events.join(", ").toStdString();
        ASSERT_TRUE(events.last().startsWith("up ")) << events.join(", ").toStdString();
        const QString key = events.last().mid(3);
        if (events.size() == 2) {
            ASSERT_EQ(events.first(), "down " + key);
        }
        const LockKey lock = key == "Num"    ? LockKey::NumLock
                             : key == "Caps" ? LockKey::CapsLock
                                             : LockKey::ScrollLock;
        ++outcomes[key + (doubles.keyboard.toggled[lock] ? " on" : " off")];
    }
    ASSERT_EQ(outcomes.size(), 6u);
    for (const auto& [outcome, count] : outcomes) {
        EXPECT_GT(count, 60) << outcome.toStdString();
        EXPECT_LT(count, 140) << outcome.toStdString();
    }
    EXPECT_FALSE(window.Timer4->isActive()) << "a tick does not switch the show itself";
}

TEST_F(EffectsTest, ClockAndMarqueeStepThroughFortyFourPositions)
{
    const QString promotion = QStringLiteral(KODREL_PROMO_TEXT);
    ASSERT_EQ(promotion.size(), 54);
    ASSERT_EQ(promotion.right(10), promotion.left(10));

    TForm1& window = StartWith("no");
    doubles.clock.time = "23:59:58";
    QList<int> positions;
    QStringList shown;
    for (int tick = 0; tick < 89; ++tick) {
        positions << window.MarqueePosition();
        window.Timer1Timer();
        shown << window.Label3->Caption();
    }
    QList<int> expected;
    for (int round = 0; round < 2; ++round)
        for (int position = 1; position <= 44; ++position)
            expected << position;
    expected << 1;
    EXPECT_EQ(positions, expected);
    EXPECT_EQ(shown[0], promotion.left(10));
    EXPECT_EQ(shown[43], promotion.mid(43, 10)) << "characters 44 to 53";
    // Each step moves the text one character to the left, also from 44 to 1.
    for (int tick = 1; tick < shown.size(); ++tick)
        EXPECT_EQ(shown[tick].left(9), shown[tick - 1].mid(1)) << tick;
    EXPECT_EQ(window.Label11->Caption(), QStringLiteral("23:59:58"));
}

// Hidden or minimised, the window wakes for nothing: the clock's and
// marquee's timer and the logo's trigger stop. Shown again, the marquee and
// the logo show what they would have shown had they run on (the logo's frames
// last 300 ms, six of 80 ms and 150 ms), and run on from there.
TEST_F(EffectsTest, UnseenTheClockMarqueeAndLogoStopAndComeBackAsIfTheyHadRun)
{
    const QString promotion = QStringLiteral(KODREL_PROMO_TEXT);
    TForm1& window = StartWith("no");
    auto* logo = dynamic_cast<TGIFImage*>(window.Image->Picture().Graphic());
    ASSERT_NE(logo, nullptr);
    ASSERT_EQ(logo->FrameCount(), 8);
    TMPTimerPool* pool = TGIFImage::SharedPool();
    pool->SetTickSource([this] { return doubles.clock.ticks; });

    const struct {
        std::uint32_t hiddenFor; // ms since the clock's last tick and the logo's first frame
        int marqueeSteps;
        int logoFrame;
        std::uint32_t frameCameAt; // ms after the first frame came
        std::uint32_t frameLasts;
    } cases[] = {
        {50, 0, 0, 0, 300},         // back before the next tick: nothing moves
        {100, 1, 0, 0, 300},        // one tick missed
        {439, 4, 2, 380, 80},       // a few frames on
        {929, 9, 7, 780, 150},      // the logo's last frame
        {4399, 43, 5, 4340, 80},    // within one round of the marquee
        {4400, 44, 5, 4340, 80},    // a whole round: the marquee where it was
        {31000, 310, 1, 30990, 80}, // many rounds of both
    };
    window.show();
    std::uint32_t start = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hiddenFor);
        start += 100000;
        doubles.clock.ticks = start;
        doubles.clock.time = QStringLiteral("10:15:00");
        window.Timer1->start();
        window.Timer1Timer();
        logo->SetFrame(0);
        pool->Trigger(logo->TriggerHandle()).SetLastTick(start);
        const int position = window.MarqueePosition();
        const QString caption = window.Label3->Caption();

        window.hide();
        EXPECT_FALSE(window.Timer1->isActive());
        EXPECT_FALSE(logo->Animate());
        EXPECT_FALSE(pool->HasTimer()) << "the logo's timer runs on";

        doubles.clock.ticks = start + c.hiddenFor;
        doubles.clock.time = QStringLiteral("10:16:00");
        window.show();
        EXPECT_TRUE(window.Timer1->isActive());
        EXPECT_TRUE(logo->Animate());
        EXPECT_EQ(window.MarqueePosition(), (position - 1 + c.marqueeSteps) % 44 + 1);
        if (c.marqueeSteps == 0) {
            EXPECT_EQ(window.Label3->Caption(), caption);
            EXPECT_EQ(window.Label11->Caption(), QStringLiteral("10:15:00"));
        } else {
            EXPECT_EQ(window.Label3->Caption(), promotion.mid((position - 2 + c.marqueeSteps) % 44, 10));
            EXPECT_EQ(window.Label11->Caption(), QStringLiteral("10:16:00"));
        }
        EXPECT_EQ(logo->Frame(), c.logoFrame);
        // The frame lasts from when it would have come, not from now.
        const std::uint32_t nextFrameAt = start + c.frameCameAt + c.frameLasts;
        doubles.clock.ticks = nextFrameAt - TTrigger::Tolerance - 10;
        pool->TimerTick();
        EXPECT_EQ(logo->Frame(), c.logoFrame);
        doubles.clock.ticks = nextFrameAt;
        pool->TimerTick();
        EXPECT_EQ(logo->Frame(), (c.logoFrame + 1) % 8);
    }
    window.Timer1->stop();
}

TEST_F(EffectsTest, LabelButtonsHighlightWhileTheMouseIsOverThem)
{
    TForm1& window = StartWith("no");
    const QString address = QStringLiteral(KODREL_WEB_ADDRESS);
    const struct {
        TLabel* label;
        bool onMove; // else on entering
        QString rest;
        QString highlighted;
        TLabel* hint;
    } cases[] = {
        {window.Label2, true, "Выход", "[Выход]", nullptr},
        {window.Label13, true, "О программе", "[О программе]", nullptr},
        {window.Label5, true, address, "[" + address + "]", nullptr},
        {window.Label6, true, " Считать", "[Считать]", nullptr},
        {window.Label7, true, "Записать", "[Записать]", nullptr},
        {window.Label12, true, " Удалить", "[Удалить]", nullptr},
        {window.Label16, false, "Настройки", "[Настройки]", nullptr},
        {window.Label21, false, "Считать базу", "[Считать базу]", nullptr},
        {window.Label17, false, QString(QChar(0x00AE)), QString(QChar(0x00AE)), window.Label18},
        {window.Label19, false, QString(QChar(0x00A9)), QString(QChar(0x00A9)), window.Label4},
        {window.Label22, false, "__", "__", window.Label23},
    };
    for (const auto& c : cases) {
        const auto what = c.rest.toStdString();
        ASSERT_EQ(c.label->Caption(), c.rest) << what;
        ASSERT_EQ(FontColorOf(c.label), kLime) << what;
        if (c.hint != nullptr) {
            ASSERT_TRUE(c.hint->isHidden()) << what;
        }

        for (int repeat = 0; repeat < 2; ++repeat) // a move over the label again changes nothing
            c.onMove ? MoveMouseOver(c.label) : Enter(c.label);
        EXPECT_EQ(FontColorOf(c.label), kYellow) << what;
        EXPECT_EQ(c.label->Caption(), c.highlighted) << what;
        if (c.hint != nullptr) {
            EXPECT_FALSE(c.hint->isHidden()) << what;
        }

        Leave(c.label);
        EXPECT_EQ(FontColorOf(c.label), kLime) << what;
        EXPECT_EQ(c.label->Caption(), c.rest) << what;
        if (c.hint != nullptr) {
            EXPECT_TRUE(c.hint->isHidden()) << what;
        }
    }
    EXPECT_EQ(window.Label18->Caption(), QStringLiteral("           /\\\rОбновить"));
    EXPECT_EQ(window.Label4->Caption(), QStringLiteral("        >\rОчистить"));
}

TEST_F(EffectsTest, WebSiteWithoutALogFileShowsTheErrorAndOpensNothing)
{
    TForm1& window = StartWith("no");
    ASSERT_FALSE(QFile::exists("kodrel.log"));
    QTest::mouseClick(window.Label5, Qt::LeftButton);
    EXPECT_EQ(doubles.dialogs.shown, QStringList{"error: File not found"});
    EXPECT_TRUE(doubles.shell.opened.isEmpty());
    EXPECT_FALSE(QFile::exists("kodrel.log"));
}

TEST_F(EffectsTest, WebSiteLogsItsEntryWhateverTheLogSettingThenOpensTheAddress)
{
    TForm1& window = StartWith("no");
    ASSERT_FALSE(program.log.enabled());
    WriteBytes("kodrel.log", "old\r\n");
    doubles.clock.time = "12:34:56";
    MoveMouseOver(window.Label5); // the click comes while the caption is bracketed
    QTest::mouseClick(window.Label5, Qt::LeftButton);
    EXPECT_EQ(LogText(), QStringLiteral("old\r\n15.12.2026 12:34:56 Открытие сайта...\r\n"));
    EXPECT_EQ(doubles.shell.opened, QStringList{QStringLiteral("http://" KODREL_WEB_ADDRESS)});
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty());
}

} // namespace
