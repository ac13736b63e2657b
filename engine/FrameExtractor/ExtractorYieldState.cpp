/*
 * Keeps the thumbnail gate's state, a weakly held session probe and a healthy-tick count, under
 * one mutex. Setting or clearing the session and every unhealthy tick reset the count to 0.
 * shouldYield combines a snapshot of both with the session's own answer.
 */
#include "engine/FrameExtractor/ExtractorYieldState.h"

#include "engine/FrameExtractor/FrameExtractor.h"

namespace brisen {

void ExtractorYieldState::setSessionProbe(RestartProbe probe)
{
    std::lock_guard guard(lock_);
    session_ = std::move(probe);
    consecutiveHealthyTicks_ = 0;
}

void ExtractorYieldState::clearSession()
{
    std::lock_guard guard(lock_);
    session_ = nullptr;
    consecutiveHealthyTicks_ = 0;
}

void ExtractorYieldState::recordSamplerTick(bool nativeBackend, std::optional<double> forwardBufferSeconds)
{
    // Every condition must hold for a healthy tick. An unknown buffer, or 2.9 s buffered, resets
    // the streak to 0. The value is computed before the lock is taken, so the lock is held only
    // for the update.
    const bool healthy = nativeBackend && forwardBufferSeconds && *forwardBufferSeconds >= minForwardBufferSeconds;
    std::lock_guard guard(lock_);
    consecutiveHealthyTicks_ = healthy ? consecutiveHealthyTicks_ + 1 : 0;
}

int ExtractorYieldState::consecutiveHealthyTicks() const
{
    std::lock_guard guard(lock_);
    return consecutiveHealthyTicks_;
}

bool ExtractorYieldState::shouldYield() const
{
    RestartProbe session;
    int ticks = 0;
    {
        std::lock_guard guard(lock_);
        session = session_;
        ticks = consecutiveHealthyTicks_;
    }
    if (!session) return false;
    // The probe runs outside the lock. It returns no value once the weakly held session is gone,
    // and the gate then stays open.
    const std::optional<bool> restartInFlight = session();
    if (!restartInFlight) return false;
    // The actual rule is applied by FrameExtractor::shouldYield, given the restart flag and the
    // streak length.
    return FrameExtractor::shouldYield(*restartInFlight, ticks);
}

} // namespace brisen
