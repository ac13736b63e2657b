#pragma once
// FakeScheduler: a scheduler on a FakeClock, for tests. Nothing fires until advance(span), which
// moves the clock through every due time in order and runs the work due there, on the calling
// thread. When advance() runs on the Qt main thread, events posted by a fired timer (resumed
// coroutines, main-queue work) are delivered before the next timer is looked at, so a coroutine
// that sleeps again is woken again within the same advance().
#include "platform/Dispatch/FakeClock.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/TimerQueue.h"

#include <cstddef>
#include <mutex>

namespace plat {

class FakeScheduler final : public Scheduler {
public:
    FakeScheduler() = default;

    const Clock& clock() const override { return clock_; }
    FakeClock& fakeClock() { return clock_; }

    void advance(Duration span);
    // Timers scheduled and not yet fired or cancelled.
    std::size_t pendingCount() const;

protected:
    void add(Duration delay, std::function<void()> work, const CancelToken& token) override;

private:
    mutable std::mutex mutex_;
    FakeClock clock_;
    detail::TimerQueue timers_;
};

} // namespace plat
