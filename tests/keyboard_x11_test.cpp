// The X11 lock-key service against a real X server (Xvfb in scripts/test),
// whose display name comes from KODREL_TEST_X11_DISPLAY. The toggles it
// switches are restored when each test ends.
#include "platform/null/null_keyboard.h"
#include "platform/x11/x11_keyboard.h"
#include "support/x11_display.h"
#include "support/x11_reply_counter.h"

#include <QGuiApplication>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

// The X11 headers come last: their macros (None, Bool, ...) would clash with
// the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace kodrel {
namespace {

constexpr std::array<LockKey, 3> kAllKeys = {LockKey::NumLock, LockKey::CapsLock, LockKey::ScrollLock};

const char* Name(LockKey key)
{
    switch (key) {
    case LockKey::NumLock:
        return "Num Lock";
    case LockKey::CapsLock:
        return "Caps Lock";
    case LockKey::ScrollLock:
        return "Scroll Lock";
    }
    return "?";
}

// What the program does to switch a toggle: a key-down only when the state
// has to change, a key-up always.
void Switch(IKeyboard& keyboard, LockKey key, bool on)
{
    if (keyboard.isToggled(key) != on) {
        keyboard.keyDown(key);
    }
    keyboard.keyUp(key);
}

std::array<bool, 3> States(IKeyboard& keyboard)
{
    return {keyboard.isToggled(LockKey::NumLock), keyboard.isToggled(LockKey::CapsLock),
            keyboard.isToggled(LockKey::ScrollLock)};
}

// A keyboard sends its key events without waiting for the server, and the
// others learn of the change from the server's events: what another
// connection sees comes true within a moment, not at once.
bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(X11KeyboardWithoutServer, DoesNothingAndReadsOffWhenTheDisplayDoesNotOpen)
{
    X11Keyboard keyboard(":987");
    EXPECT_FALSE(keyboard.available());
    for (const LockKey key : kAllKeys) {
        SCOPED_TRACE(Name(key));
        keyboard.keyDown(key);
        keyboard.keyUp(key);
        EXPECT_FALSE(keyboard.isToggled(key));
    }
}

TEST(X11KeyboardWithoutServer, DesktopKeyboardOffTheXcbPlatformIsTheNullOne)
{
    // No QGuiApplication: no platform at all.
    const std::unique_ptr<IKeyboard> keyboard = MakeDesktopKeyboard();
    EXPECT_EQ(dynamic_cast<X11Keyboard*>(keyboard.get()), nullptr);
    EXPECT_NE(dynamic_cast<NullKeyboard*>(keyboard.get()), nullptr);
}

class X11KeyboardOnServer : public testing::Test {
protected:
    void SetUp() override
    {
        displayName_ = test::TestX11Display();
        if (displayName_.empty())
            GTEST_SKIP() << test::kNoTestX11Display;
        keyboard_ = std::make_unique<X11Keyboard>(displayName_.c_str());
        ASSERT_TRUE(keyboard_->available()) << "no X server with XTest and XKB on " << displayName_;
        initial_ = States(*keyboard_);
    }

    void TearDown() override
    {
        if (keyboard_ && keyboard_->available()) {
            for (std::size_t i = 0; i < kAllKeys.size(); ++i) {
                Switch(*keyboard_, kAllKeys[i], initial_[i]);
            }
            EXPECT_EQ(States(*keyboard_), initial_) << "the toggles were not left as they were found";
        }
    }

    // The server's own indicator of that name, read over a connection of the
    // test's own: an independent view of the toggle, by name rather than by
    // keycode, so that a key switching the wrong toggle shows.
    bool ServerIndicator(LockKey key)
    {
        Display* display = XOpenDisplay(displayName_.c_str());
        if (display == nullptr) {
            ADD_FAILURE() << "cannot open " << displayName_;
            return false;
        }
        Bool on = False;
        int index = -1;
        const Atom atom = XInternAtom(display, Name(key), False);
        const bool found = XkbGetNamedIndicator(display, atom, &index, &on, nullptr, nullptr);
        XCloseDisplay(display);
        EXPECT_TRUE(found) << "the server has no indicator named " << Name(key);
        return on != False;
    }

    std::string displayName_;
    std::unique_ptr<X11Keyboard> keyboard_;
    std::array<bool, 3> initial_{};
};

TEST_F(X11KeyboardOnServer, SwitchesEachToggleBothWaysForTheWholeDesktop)
{
    // A second connection stands for the rest of the desktop.
    X11Keyboard other(displayName_.c_str());
    ASSERT_TRUE(other.available());

    for (std::size_t i = 0; i < kAllKeys.size(); ++i) {
        const LockKey key = kAllKeys[i];
        SCOPED_TRACE(Name(key));
        const std::array<bool, 3> before = States(*keyboard_);
        const bool start = before[i];

        for (const bool wanted : {!start, start}) {
            SCOPED_TRACE(wanted ? "switching on" : "switching off");
            Switch(*keyboard_, key, wanted);
            EXPECT_EQ(keyboard_->isToggled(key), wanted);
            EXPECT_TRUE(Eventually([&] { return ServerIndicator(key) == wanted; }));

            // The other toggles stay as they were.
            std::array<bool, 3> expected = before;
            expected[i] = wanted;
            EXPECT_TRUE(Eventually([&] { return States(other) == expected; }));
            EXPECT_EQ(States(*keyboard_), expected);
        }
    }
}

TEST_F(X11KeyboardOnServer, ALoneKeyUpChangesNothing)
{
    for (std::size_t i = 0; i < kAllKeys.size(); ++i) {
        const LockKey key = kAllKeys[i];
        SCOPED_TRACE(Name(key));
        for (const bool state : {true, false}) {
            Switch(*keyboard_, key, state);
            ASSERT_EQ(keyboard_->isToggled(key), state);
            const std::array<bool, 3> before = States(*keyboard_);

            keyboard_->keyUp(key);
            EXPECT_EQ(States(*keyboard_), before);
            // Switching to the state it is already in sends only a key-up too.
            Switch(*keyboard_, key, state);
            EXPECT_EQ(States(*keyboard_), before);
            EXPECT_TRUE(Eventually([&] { return ServerIndicator(key) == state; }));
        }
    }
}

TEST_F(X11KeyboardOnServer, DesktopKeyboardOnTheXcbPlatformIsTheX11One)
{
    ASSERT_EQ(setenv("DISPLAY", displayName_.c_str(), 1), 0);
    int argc = 3;
    char program[] = "kodrel_x11_tests";
    char platformOption[] = "-platform";
    char platform[] = "xcb";
    char* argv[] = {program, platformOption, platform, nullptr};
    QGuiApplication application(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));

    const std::unique_ptr<IKeyboard> keyboard = MakeDesktopKeyboard();
    const auto* x11 = dynamic_cast<const X11Keyboard*>(keyboard.get());
    ASSERT_NE(x11, nullptr);
    EXPECT_TRUE(x11->available());

    Switch(*keyboard, LockKey::CapsLock, !initial_[1]);
    EXPECT_TRUE(Eventually([&] { return keyboard_->isToggled(LockKey::CapsLock) == !initial_[1]; }));
}

// The light show switches a toggle every 100 ms: its steps must not wait for
// the server. The keyboard reads the state once, then follows it from the
// server's events, its own changes and other clients' alike.
TEST_F(X11KeyboardOnServer, SwitchesWithoutARoundTripAndFollowsOtherClients)
{
    test::X11ReplyCounter counter(displayName_);
    ASSERT_FALSE(counter.displayName().empty()) << "no free port to listen on";
    X11Keyboard counted(counter.displayName().c_str());
    ASSERT_TRUE(counted.available());
    std::array<bool, 3> expected = States(counted); // the first use reads the state
    const long repliesAtStart = counter.replies();

    // The show's six outcomes, each from both states, several times over.
    const struct {
        LockKey key;
        bool on;
    } steps[] = {
        {LockKey::NumLock, true},     {LockKey::NumLock, false},    {LockKey::NumLock, false},
        {LockKey::NumLock, true},     {LockKey::CapsLock, true},    {LockKey::CapsLock, true},
        {LockKey::CapsLock, false},   {LockKey::CapsLock, false},   {LockKey::ScrollLock, true},
        {LockKey::ScrollLock, true},  {LockKey::ScrollLock, false}, {LockKey::ScrollLock, false},
        {LockKey::CapsLock, true},    {LockKey::ScrollLock, true},  {LockKey::NumLock, false},
        {LockKey::ScrollLock, false}, {LockKey::NumLock, true},     {LockKey::CapsLock, false},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& step : steps) {
            Switch(counted, step.key, step.on);
            expected[LockKeyIndex(step.key)] = step.on;
            ASSERT_EQ(States(counted), expected) << "after switching " << Name(step.key);
        }
    }
    EXPECT_EQ(counter.replies(), repliesAtStart) << "round trips made by the switching";
    for (const LockKey key : kAllKeys)
        EXPECT_TRUE(Eventually([&] { return ServerIndicator(key) == expected[LockKeyIndex(key)]; }))
            << Name(key);

    // Another client switches Caps Lock, then Scroll Lock: seen from the events.
    for (const LockKey key : {LockKey::CapsLock, LockKey::ScrollLock}) {
        SCOPED_TRACE(Name(key));
        const bool wanted = !expected[LockKeyIndex(key)];
        Switch(*keyboard_, key, wanted);
        expected[LockKeyIndex(key)] = wanted;
        EXPECT_TRUE(Eventually([&] { return States(counted) == expected; }));
    }
    EXPECT_EQ(counter.replies(), repliesAtStart) << "round trips made while following another client";
}

} // namespace
} // namespace kodrel
