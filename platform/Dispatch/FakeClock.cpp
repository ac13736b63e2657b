/*
 * Keeps a steady time and a wall time under one mutex. advance() and setNow() move both by the
 * same amount and ignore any move that is not forward.
 */
#include "platform/Dispatch/FakeClock.h"

namespace plat {

FakeClock::FakeClock()
    : FakeClock(TimePoint(std::chrono::hours(1)), WallTime(std::chrono::seconds(1767225600)))
{
}

FakeClock::FakeClock(TimePoint start, WallTime wallStart)
    : now_(start)
    , wall_(wallStart)
{
}

Clock::TimePoint FakeClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

Clock::WallTime FakeClock::wallNow() const
{
    std::lock_guard lock(mutex_);
    return wall_;
}

void FakeClock::advance(Duration span)
{
    std::lock_guard lock(mutex_);
    if (span <= Duration::zero()) return;
    now_ += span;
    wall_ += std::chrono::duration_cast<WallTime::duration>(span);
}

void FakeClock::setNow(TimePoint point)
{
    std::lock_guard lock(mutex_);
    if (point <= now_) return;
    // Wall time moves by the same gap: going from 5 s to 7 s steady adds 2 s of wall time.
    wall_ += std::chrono::duration_cast<WallTime::duration>(point - now_);
    now_ = point;
}

} // namespace plat
