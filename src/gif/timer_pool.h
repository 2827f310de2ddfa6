// TMPTimerPool: many periodic callbacks ("triggers") served by one QTimer.
//
// Each trigger has a handle (the smallest number from 0 that is free), an
// interval of at least 55 ms, an enabled state, a count of firings left (-1
// without limit) and an event. The pool runs its one timer at the smallest
// interval of its enabled triggers (at least 55 ms) and keeps a running
// timer when a change leaves that interval as it was. On every tick it reads
// the tick count once and fires each enabled trigger whose last firing lies
// at least its interval less 23 ms back; then it calls OnAllTriggers.
// Tick differences are taken modulo 2^32 as signed 32-bit values.
//
// An error raised by a trigger's event goes to the standard error box (the
// silent abort is swallowed) and the firing goes on. Handles that no trigger
// has fail with EListError "Invalid trigger handle %d".
//
// The millisecond tick source can be replaced, for tests, through
// SetTickSource; TimerTick can be called directly.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace kodrel {

class TMPTimerPool;

// Sender, Handle, IntervalTicks (since the last firing), ElapsedTicks (since creation).
using TMPTriggerEvent =
    std::function<void(TMPTimerPool* sender, int handle, int intervalTicks, int elapsedTicks)>;
using TTickSource = std::function<uint32_t()>;

class TTrigger {
public:
    static constexpr int MinInterval = 55;
    static constexpr int Tolerance = 23;

    // Takes the pool's next free handle and the current tick count.
    explicit TTrigger(TMPTimerPool& owner);

    TMPTimerPool& Owner() const { return owner_; }
    int Handle() const { return handle_; }
    bool Enabled() const { return enabled_; }
    int Interval() const { return interval_; }
    int Count() const { return count_; }
    uint32_t LastTick() const { return lastTick_; }
    uint32_t StartTick() const { return startTick_; }

    void SetEnabled(bool value);
    // Anything below 55 ms becomes 55 ms.
    void SetInterval(int value);
    // 0 disables the trigger and stores -1.
    void SetCount(int value);

    // Counts the next interval from `tick` as if the trigger had fired then.
    void SetLastTick(uint32_t tick) { lastTick_ = tick; }

    // Fires when at least Interval - 23 ticks have passed since the last firing.
    void Check(uint32_t now);
    void Fire(uint32_t now);

    TMPTriggerEvent OnTrigger;

private:
    TMPTimerPool& owner_;
    bool enabled_ = false;
    int handle_;
    int interval_ = 0;
    int count_ = -1;
    uint32_t lastTick_;
    uint32_t startTick_;
};

class TMPTimerPool : public QObject {
    Q_OBJECT
public:
    explicit TMPTimerPool(QObject* owner = nullptr);
    ~TMPTimerPool() override;

    // The enabled state that each new trigger receives.
    bool DefEnabled = true;
    // Called after the triggers of every tick with handle -1 and ticks 0.
    TMPTriggerEvent OnAllTriggers;

    int AddTrigger(int interval, int count, TMPTriggerEvent handler);
    int AddTrigger(int interval, TMPTriggerEvent handler)
    {
        return AddTrigger(interval, -1, std::move(handler));
    }
    void RemoveTrigger(int handle);

    bool Enabled(int handle) const;
    void SetEnabled(int handle, bool value);
    int Interval(int handle) const;
    void SetInterval(int handle, int value);
    TTrigger& Trigger(int handle) const;
    int TriggerCount() const { return static_cast<int>(triggers_.size()); }

    virtual int NextFreeHandle() const;
    virtual void TimerTick();

    // The timer: its existence, its interval (-1 without one) and how many
    // timers the pool has started so far (a new interval starts a new one).
    bool HasTimer() const { return timer_ != nullptr; }
    int TimerInterval() const;
    int TimersMade() const { return timersMade_; }

    void SetTickSource(TTickSource source) { tickSource_ = std::move(source); }
    uint32_t Now() const { return tickSource_ ? tickSource_() : SystemTicks(); }
    // The system's millisecond tick counter.
    static uint32_t SystemTicks();

private:
    TTrigger* Find(int handle) const;
    void Recompute();
    void FreeTimer();

    std::vector<std::unique_ptr<TTrigger>> triggers_;
    QTimer* timer_ = nullptr;
    int timersMade_ = 0;
    bool destroying_ = false;
    bool inTick_ = false;
    TTickSource tickSource_;
};

} // namespace kodrel
