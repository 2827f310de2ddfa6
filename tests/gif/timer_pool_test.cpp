// The timer pool with a hand-driven tick count, and once with its real timer.
#include "gif/timer_pool.h"
#include "platform/errors.h"
#include "support/error_of.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <tuple>

using namespace kodrel;
using namespace kodrel::test;

namespace {

class Pool : public ::testing::Test {
protected:
    Pool()
    {
        // The pool reads the fixture's `now`, so time moves only when a test changes it.
        pool.SetTickSource([this] { return now; });
        SetStandardErrorBox([this](const std::string& message) { boxes.push_back(message); });
    }
    // The error box set in the constructor captures `this`, so it has to be taken out before the
    // fixture is gone.
    ~Pool() override { SetStandardErrorBox(nullptr); }

    // A handler that records the handle and ticks of each firing.
    TMPTriggerEvent Recorder()
    {
        return [this](TMPTimerPool* sender, int handle, int interval, int elapsed) {
            EXPECT_EQ(sender, &pool);
            fired.push_back({handle, interval, elapsed});
        };
    }
    // Sets the time first, because the pool reads it during the tick. The handlers have run by the
    // time this returns, so a test can check `fired` at once.
    void TickAt(uint32_t tick)
    {
        now = tick;
        pool.TimerTick();
    }

    // `interval` is the time since the trigger's previous firing, not its set interval, and
    // `elapsed` counts from its start. A 100 ms trigger ticked at 77 and 154 ms records 77, 77 and
    // then 77, 154.
    struct Firing {
        int handle, interval, elapsed;
        bool operator==(const Firing&) const = default;
    };
    // Triggers added before the first tick count from 1000, so `TickAt(1100)` means 100 ms later.
    uint32_t now = 1000;
    TMPTimerPool pool;
    std::vector<Firing> fired;
    std::vector<std::string> boxes;
};

TEST_F(Pool, IntervalsHaveAFloorOf55)
{
    for (const auto& [given, stored] :
         std::vector<std::pair<int, int>>{{10, 55}, {-5, 55}, {54, 55}, {55, 55}, {100, 100}}) {
        const int handle = pool.AddTrigger(given, nullptr);
        EXPECT_EQ(pool.Interval(handle), stored) << given;
        // The floor has to hold on this path as well as in `AddTrigger`.
        pool.SetInterval(handle, given);
        EXPECT_EQ(pool.Interval(handle), stored) << given;
        pool.RemoveTrigger(handle);
    }
}

// A trigger is due once its interval less 23 ms has passed: 300 gives 277, and 55 gives 32. An
// interval of 10 is first raised to 55, so it is due at 32 too.
TEST_F(Pool, FiresWithin23Milliseconds)
{
    // interval, the last tick after the firing that does not fire, the first that does
    for (const auto& [interval, early, due] : std::vector<std::tuple<int, uint32_t, uint32_t>>{
             {55, 31, 32}, {100, 76, 77}, {300, 276, 277}, {10, 31, 32}}) {
        SCOPED_TRACE(interval);
        fired.clear();
        // Goes back to 1000 before the trigger is added, since the count starts from the time of
        // adding.
        now = 1000;
        const int handle = pool.AddTrigger(interval, Recorder());
        TickAt(1000 + early);
        EXPECT_TRUE(fired.empty());
        TickAt(1000 + due);
        EXPECT_EQ(fired, (std::vector<Firing>{{handle, static_cast<int>(due), static_cast<int>(due)}}));
        // The next firing counts from this one.
        TickAt(1000 + due + early);
        // For the interval of 100 this tick is at 153 ms, only 76 after the firing at 77, so
        // nothing is added.
        EXPECT_EQ(fired.size(), 1u);
        TickAt(1000 + 2 * due);
        ASSERT_EQ(fired.size(), 2u);
        EXPECT_EQ(fired[1], (Firing{handle, static_cast<int>(due), static_cast<int>(2 * due)}));
        pool.RemoveTrigger(handle);
    }
}

TEST_F(Pool, TimerRunsAtTheSmallestEnabledInterval)
{
    EXPECT_FALSE(pool.HasTimer());
    const int a = pool.AddTrigger(300, Recorder());
    EXPECT_EQ(pool.TimerInterval(), 300);
    const int b = pool.AddTrigger(100, Recorder());
    EXPECT_EQ(pool.TimerInterval(), 100);
    // The 300 ms trigger fires on the 100 ms ticks where 277 ms have passed.
    for (uint32_t t = 1100; t <= 1600; t += 100)
        TickAt(t);
    // Both triggers record into `fired`, so the slow one's entries are picked out by handle. It is
    // passed over at 100 and 200 ms, fires at 300, and then waits until 600.
    std::vector<uint32_t> slowFirings;
    for (const Firing& f : fired)
        if (f.handle == a)
            slowFirings.push_back(static_cast<uint32_t>(f.elapsed));
    EXPECT_EQ(slowFirings, (std::vector<uint32_t>{300, 600}));

    const int made = pool.TimersMade();
    pool.SetInterval(a, 150); // the smallest stays 100: the timer keeps running
    EXPECT_EQ(pool.TimersMade(), made);
    // With the 100 ms trigger off, the smallest enabled interval is 150, which needs a new timer.
    pool.SetEnabled(b, false);
    EXPECT_EQ(pool.TimerInterval(), 150);
    EXPECT_EQ(pool.TimersMade(), made + 1);
    pool.SetEnabled(a, false);
    EXPECT_FALSE(pool.HasTimer());
    pool.SetEnabled(b, true);
    EXPECT_EQ(pool.TimerInterval(), 100);
    // The trigger that remains is disabled, so it still counts as a trigger but keeps no timer
    // going.
    pool.RemoveTrigger(b);
    EXPECT_FALSE(pool.HasTimer());
    EXPECT_EQ(pool.TriggerCount(), 1);
}

TEST_F(Pool, HandlesAreTheSmallestFree)
{
    EXPECT_EQ(pool.AddTrigger(100, nullptr), 0);
    EXPECT_EQ(pool.AddTrigger(100, nullptr), 1);
    EXPECT_EQ(pool.AddTrigger(100, nullptr), 2);
    // Frees a handle in the middle: the next trigger must get 1 again, and the one after it 3, as
    // 0 to 2 are then taken.
    pool.RemoveTrigger(1);
    EXPECT_EQ(pool.AddTrigger(100, nullptr), 1);
    EXPECT_EQ(pool.AddTrigger(100, nullptr), 3);
    EXPECT_EQ(pool.TriggerCount(), 4);
}

TEST_F(Pool, InvalidHandles)
{
    // Makes 0 the one valid handle, so 1 below tests the first value past the end.
    pool.AddTrigger(100, nullptr);
    EXPECT_EQ(ErrorOf([&] { pool.Enabled(5); }), "Invalid trigger handle 5");
    EXPECT_EQ(ErrorOf([&] { pool.SetEnabled(-1, true); }), "Invalid trigger handle -1");
    EXPECT_EQ(ErrorOf([&] { pool.SetInterval(1, 100); }), "Invalid trigger handle 1");
    EXPECT_EQ(ErrorOf([&] { pool.RemoveTrigger(7); }), "Invalid trigger handle 7");
    EXPECT_THROW(pool.Enabled(-2), EListError);
}

TEST_F(Pool, CountsAndDefEnabled)
{
    const int three = pool.AddTrigger(55, 3, Recorder());
    EXPECT_EQ(pool.Trigger(three).Count(), 3);
    // Six ticks, each far enough from the last to fire, but the count of 3 is used up at 1300 and
    // the other three do nothing.
    for (uint32_t t = 1100; t <= 1600; t += 100)
        TickAt(t);
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_FALSE(pool.Enabled(three));
    EXPECT_EQ(pool.Trigger(three).Count(), -1);
    EXPECT_TRUE(pool.HasTimer()); // not recomputed by the firing itself
    // The count stays at -1, which sets no limit, so all ten ticks from 1700 to 2600 fire: 3 + 10
    // = 13.
    pool.SetEnabled(three, true);
    for (uint32_t t = 1700; t <= 2600; t += 100)
        TickAt(t);
    EXPECT_EQ(fired.size(), 13u);

    // Count 0 disables at once; DefEnabled false gives disabled triggers.
    const int none = pool.AddTrigger(55, 0, Recorder());
    EXPECT_FALSE(pool.Enabled(none));
    EXPECT_EQ(pool.Trigger(none).Count(), -1);
    pool.DefEnabled = false;
    const int off = pool.AddTrigger(55, Recorder());
    EXPECT_FALSE(pool.Enabled(off));
}

TEST_F(Pool, HandlerErrorsAreShownAndFiringGoesOn)
{
    int calls = 0;
    pool.AddTrigger(55, [&](TMPTimerPool*, int, int, int) {
        ++calls;
        throw Exception("handler failed");
    });
    // `EAbort` ends its handler silently: `boxes` below holds only the two messages of the first
    // trigger.
    pool.AddTrigger(55, [&](TMPTimerPool*, int, int, int) { throw EAbort(); });
    const int after = pool.AddTrigger(55, Recorder());
    // Two ticks, to show that a handler that throws stays enabled and is called again, and that
    // the trigger after it still gets its turn.
    TickAt(1100);
    TickAt(1200);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(boxes, (std::vector<std::string>{"handler failed", "handler failed"}));
    EXPECT_EQ(fired.size(), 2u);
    EXPECT_EQ(pool.Trigger(after).LastTick(), 1200u);
}

TEST_F(Pool, OnAllTriggersOncePerTick)
{
    std::vector<Firing> all;
    pool.OnAllTriggers = [&](TMPTimerPool* sender, int handle, int interval, int elapsed) {
        EXPECT_EQ(sender, &pool);
        all.push_back({handle, interval, elapsed});
    };
    pool.AddTrigger(300, Recorder());
    TickAt(1010);
    TickAt(1020);
    EXPECT_TRUE(fired.empty());
    // The event comes on each tick with handle -1 and zero times, even though 10 and 20 ms are too
    // early for the 300 ms trigger.
    EXPECT_EQ(all, (std::vector<Firing>{{-1, 0, 0}, {-1, 0, 0}}));
}

TEST_F(Pool, TickDifferencesWrapAt32Bits)
{
    // 64 ticks before the 32-bit count wraps. The difference to 0x10 is 64 + 16 = 80, past the 77
    // that an interval of 100 needs; a signed or wider subtraction would not give 80.
    now = 0xFFFFFFC0u;
    const int handle = pool.AddTrigger(100, Recorder());
    TickAt(0x00000010u); // 80 ticks later across the wrap
    EXPECT_EQ(fired, (std::vector<Firing>{{handle, 80, 80}}));
    TickAt(0x00000020u);
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(Pool, EventMayChangeItsOwnInterval)
{
    // Declared ahead and captured by reference, because the handler needs the handle that
    // `AddTrigger` has yet to return.
    int handle = -1;
    handle = pool.AddTrigger(100, [&](TMPTimerPool* sender, int, int, int) {
        sender->SetInterval(handle, 200);
        fired.push_back({0, 0, 0});
    });
    const int made = pool.TimersMade();
    TickAt(1100);
    // The change made inside the handler takes effect during the tick, and replaces the timer
    // once, not once more when the tick ends.
    EXPECT_EQ(pool.TimerInterval(), 200);
    EXPECT_EQ(pool.TimersMade(), made + 1);
    EXPECT_EQ(fired.size(), 1u);
}

TEST(PoolTimer, RealTimerFires)
{
    // No tick source is set here, so the pool goes by its own clock and needs the event loop below
    // to run.
    TMPTimerPool pool;
    int firings = 0;
    pool.AddTrigger(55, [&](TMPTimerPool*, int, int, int) { ++firings; });
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    // The limit of 5 seconds lets the test fail at the check below instead of hanging if the timer
    // doesn't fire.
    while (firings < 2 && clock.elapsed() < 5000)
        loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
    // At least two, not exactly two, as one pass of the loop may deliver more than one firing.
    EXPECT_GE(firings, 2);
}

} // namespace
