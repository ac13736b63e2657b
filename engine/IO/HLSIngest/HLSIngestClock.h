#pragma once
// HLSIngestClock: the time a live ingest's loop reads and pauses on. Retry budgets and deadlines
// are measured with now(); back-offs, segment retry pauses and refresh polls go through pause().
// system() is the machine's steady clock with a real, cancellable pause; tests pass a clock whose
// pauses move its time forward without waiting, so a twelve-second retry budget or a stalled
// playlist plays out at once and exactly.
//
// Thread-safe: several readers (a main reader and its companion) may share one clock.
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"

#include <memory>

namespace brisen {

class HLSIngestClock {
public:
    virtual ~HLSIngestClock() = default;

    virtual plat::Clock::TimePoint now() const = 0;
    // Pauses the calling (ingest) thread for `span`. True when the whole span passed; false when
    // `token` was cancelled before or during the pause, which then ends at once.
    virtual bool pause(plat::Clock::Duration span, const plat::CancelToken& token) = 0;

    static std::shared_ptr<HLSIngestClock> system();
};

} // namespace brisen
