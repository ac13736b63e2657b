/*
 * Provides the production clock: one shared instance that reads the platform system clock and
 * pauses by a cancellable wait until now plus the span.
 */
#include "engine/IO/HLSIngest/HLSIngestClock.h"

#include "platform/Dispatch/WaitUntil.h"

namespace brisen {

namespace {

class SystemIngestClock final : public HLSIngestClock {
public:
    plat::Clock::TimePoint now() const override { return plat::Clock::system().now(); }
    bool pause(plat::Clock::Duration span, const plat::CancelToken& token) override
    {
        return plat::waitUntil(plat::Clock::system().now() + span, token);
    }
};

} // namespace

std::shared_ptr<HLSIngestClock> HLSIngestClock::system()
{
    // Built on first call and shared by every caller afterwards.
    static const std::shared_ptr<HLSIngestClock> clock = std::make_shared<SystemIngestClock>();
    return clock;
}

} // namespace brisen
