/*
 * Runs timers from a TimerQueue against a FakeClock on the caller's thread. add() files work at
 * the clock's now plus the delay. advance() takes the due timers one at a time, sets the clock to
 * each due time and runs that work, flushing posted Qt events in between.
 */
#include "platform/Dispatch/FakeScheduler.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <utility>

namespace plat {

namespace {

void deliverPostedEvents()
{
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    // Work posted while delivering is delivered on a later pass; a few passes cover chains of
    // resumptions that each post the next.
    for (int pass = 0; pass < 8; ++pass) QCoreApplication::sendPostedEvents();
}

} // namespace

void FakeScheduler::add(Duration delay, std::function<void()> work, const CancelToken& token)
{
    std::lock_guard lock(mutex_);
    // A negative delay counts as zero, so the work is due at the current time and fires on the
    // next advance().
    timers_.add(clock_.now() + std::max(delay, Duration::zero()), token, std::move(work));
}

void FakeScheduler::advance(Duration span)
{
    const auto target = clock_.now() + std::max(span, Duration::zero());
    deliverPostedEvents();
    for (;;) {
        std::optional<detail::TimerQueue::Timer> timer;
        {
            std::lock_guard lock(mutex_);
            // Each timer is taken under the lock but run outside it, so work that schedules more
            // timers can call add() without deadlocking.
            timer = timers_.takeDue(target);
        }
        if (!timer) break;
        clock_.setNow(timer->due);
        timer->work();
        timer.reset();
        deliverPostedEvents();
    }
    clock_.setNow(target);
    deliverPostedEvents();
}

std::size_t FakeScheduler::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return timers_.liveCount();
}

} // namespace plat
