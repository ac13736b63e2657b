#pragma once
// FakeClock: a clock that moves only when told. Steady and wall time advance together. It never
// goes back: advance() with a negative span and setNow() to an earlier point are ignored.
// Thread-safe.
#include "platform/Dispatch/Clock.h"

#include <mutex>

namespace plat {

class FakeClock final : public Clock {
public:
    // Starts at an arbitrary steady point and at 2026-01-01 00:00:00 UTC wall time.
    FakeClock();
    FakeClock(TimePoint start, WallTime wallStart);

    TimePoint now() const override;
    WallTime wallNow() const override;

    void advance(Duration span);
    void setNow(TimePoint point);

private:
    mutable std::mutex mutex_;
    TimePoint now_;
    WallTime wall_;
};

} // namespace plat
