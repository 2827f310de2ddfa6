/*
 * Serves many periodic callbacks from one QTimer: the pool owns the triggers, and Recompute runs
 * the timer at the smallest enabled interval or drops it when none is enabled. A timeout goes to
 * TimerTick, which passes one clock reading to the Check of the enabled triggers, and Check calls
 * Fire when enough ticks have passed. The pool's AddTrigger, SetEnabled and SetInterval end in
 * Recompute; setters called on a trigger directly do not, so the timer follows them only at the
 * next Recompute.
 */
#include "gif/timer_pool.h"

#include "platform/errors.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace kodrel {

namespace {
// Unsigned subtraction wraps, so a difference survives the counter's overflow: later 5 and earlier
// 4294967291 give 10.
int32_t TickDifference(uint32_t later, uint32_t earlier)
{
    return static_cast<int32_t>(later - earlier);
}
} // namespace

// ---------------------------------------------------------------- triggers

TTrigger::TTrigger(TMPTimerPool& owner)
    : owner_(owner), handle_(owner.NextFreeHandle()), lastTick_(owner.Now()), startTick_(lastTick_)
{
}

void TTrigger::SetEnabled(bool value)
{
    if (value != enabled_)
        enabled_ = value;
}

void TTrigger::SetInterval(int value)
{
    interval_ = std::max(value, MinInterval);
}

void TTrigger::SetCount(int value)
{
    if (value == count_)
        return;
    if (value == 0) {
        SetEnabled(false);
        count_ = -1;
    } else {
        count_ = value;
    }
}

void TTrigger::Check(uint32_t now)
{
    // The tolerance lets a timeout that comes slightly early still count: an interval of 100 fires
    // from 77 ticks on.
    if (TickDifference(now, lastTick_) >= interval_ - Tolerance)
        Fire(now);
}

void TTrigger::Fire(uint32_t now)
{
    if (OnTrigger) {
        const TMPTriggerEvent event = OnTrigger; // the event may replace itself
        RunGuarded([&] {
            event(&owner_, handle_, TickDifference(now, lastTick_), TickDifference(now, startTick_));
        });
    }
    // Set after the event, so a SetLastTick made inside it is overwritten. The count is also read
    // only now: a count of 3 fires three times, and the third firing disables the trigger and puts
    // the count back to -1.
    lastTick_ = now;
    if (count_ > 0) {
        --count_;
        if (count_ == 0) {
            SetEnabled(false);
            count_ = -1;
        }
    }
}

// ---------------------------------------------------------------- pool

TMPTimerPool::TMPTimerPool(QObject* owner) : QObject(owner) {}

TMPTimerPool::~TMPTimerPool()
{
    destroying_ = true;
    triggers_.clear();
    delete timer_;
    timer_ = nullptr;
}

uint32_t TMPTimerPool::SystemTicks()
{
    // Ticks count from the first call in this process; the cast keeps the low 32 bits, so the
    // value wraps after some 49.7 days.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return static_cast<uint32_t>(clock.elapsed());
}

TTrigger* TMPTimerPool::Find(int handle) const
{
    for (const auto& trigger : triggers_)
        if (trigger->Handle() == handle)
            return trigger.get();
    return nullptr;
}

TTrigger& TMPTimerPool::Trigger(int handle) const
{
    TTrigger* trigger = handle < 0 ? nullptr : Find(handle);
    if (trigger == nullptr)
        throw EListError(formatText("Invalid trigger handle %d", handle));
    return *trigger;
}

int TMPTimerPool::NextFreeHandle() const
{
    // Handles of removed triggers are given out again: with 0, 1 and 3 in use the result is 2.
    int handle = 0;
    while (Find(handle) != nullptr)
        ++handle;
    return handle;
}

int TMPTimerPool::AddTrigger(int interval, int count, TMPTriggerEvent handler)
{
    auto trigger = std::make_unique<TTrigger>(*this);
    trigger->SetEnabled(DefEnabled);
    trigger->SetInterval(interval);
    // Must follow SetEnabled, so that a count of 0 leaves the trigger disabled even when
    // DefEnabled is true.
    trigger->SetCount(count);
    trigger->OnTrigger = std::move(handler);
    const int handle = trigger->Handle();
    triggers_.push_back(std::move(trigger));
    Recompute();
    return handle;
}

void TMPTimerPool::RemoveTrigger(int handle)
{
    TTrigger* trigger = &Trigger(handle);
    const auto at =
        std::find_if(triggers_.begin(), triggers_.end(),
                     [&](const std::unique_ptr<TTrigger>& item) { return item.get() == trigger; });
    // Taken out of the list before it is destroyed, so that destructors of the handler's captures
    // find the list already consistent.
    std::unique_ptr<TTrigger> removed = std::move(*at);
    triggers_.erase(at);
    removed.reset();
    if (!destroying_)
        Recompute();
}

bool TMPTimerPool::Enabled(int handle) const
{
    return Trigger(handle).Enabled();
}

void TMPTimerPool::SetEnabled(int handle, bool value)
{
    Trigger(handle).SetEnabled(value);
    Recompute();
}

int TMPTimerPool::Interval(int handle) const
{
    return Trigger(handle).Interval();
}

void TMPTimerPool::SetInterval(int handle, int value)
{
    Trigger(handle).SetInterval(value);
    Recompute();
}

int TMPTimerPool::TimerInterval() const
{
    return timer_ ? timer_->interval() : -1;
}

void TMPTimerPool::FreeTimer()
{
    if (timer_ == nullptr)
        return;
    QTimer* old = timer_;
    timer_ = nullptr;
    old->stop();
    old->disconnect(this);
    // The tick in progress may belong to this very timer.
    if (inTick_)
        old->deleteLater();
    else
        delete old;
}

void TMPTimerPool::Recompute()
{
    int enabled = 0;
    int smallest = std::numeric_limits<int32_t>::max();
    for (const auto& trigger : triggers_) {
        if (trigger->Enabled()) {
            ++enabled;
            smallest = std::min(smallest, trigger->Interval());
        }
    }
    if (enabled == 0) {
        FreeTimer();
        return;
    }
    smallest = std::max(smallest, TTrigger::MinInterval);
    // Restarting would push the next timeout back, so an unchanged interval leaves the timer
    // running. With intervals 100 and 250 it runs at 100, and the second trigger, due from 227
    // ticks, fires at about 300.
    if (timer_ != nullptr && timer_->interval() == smallest)
        return;
    ++timersMade_;
    // A running timer is started anew with the new interval: to the ticks
    // that is a new timer from now on, and no timer object is freed in the
    // middle of its own tick (the logo does this at most of its frames).
    if (timer_ != nullptr) {
        timer_->start(smallest);
        return;
    }
    timer_ = new QTimer(this);
    timer_->setInterval(smallest);
    connect(timer_, &QTimer::timeout, this, [this] { RunGuarded([this] { TimerTick(); }); });
    timer_->start();
}

void TMPTimerPool::TimerTick()
{
    const uint32_t now = Now();
    // An event can start a tick inside this one, for instance by running an event loop. Only the
    // outermost clears the flag, so FreeTimer defers deletion until then.
    const bool outer = !inTick_;
    inTick_ = true;
    struct Leave {
        bool& flag;
        bool outer;
        ~Leave()
        {
            if (outer)
                flag = false;
        }
    } leave{inTick_, outer};

    // Events may add or remove triggers: walk a copy of the handles.
    std::vector<TTrigger*> order;
    for (const auto& trigger : triggers_)
        order.push_back(trigger.get());
    for (TTrigger* trigger : order) {
        // The address is looked up before it is used, because an earlier event in this tick may
        // have removed the trigger.
        const bool present =
            std::any_of(triggers_.begin(), triggers_.end(),
                        [&](const std::unique_ptr<TTrigger>& item) { return item.get() == trigger; });
        if (present && trigger->Enabled())
            trigger->Check(now);
    }
    if (OnAllTriggers)
        OnAllTriggers(this, -1, 0, 0);
}

} // namespace kodrel
