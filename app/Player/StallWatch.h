#pragma once
// StallWatch: the one place that decides when the session gives up on the source it plays. The
// layers below only recover: the engine's remux session re-cuts and reopens, the engine's facade
// nudges and reloads its player, the system player's adapter nudges, skips 2 s and rebuilds its
// item; the adapters report what they see (the status, a stall after playback had started, a
// recovery that has run out of steps) and this watch, owned by the player model, turns it into
// the decision, one per load:
//
// | adapter | not started within | then | stalled after playing | then |
// |---|---|---|---|---|
// | own engine | 35 s | `startupFailed` | 60 s without playing, pausing, ending or failing | `streamCut` |
// | system player | 12 s (16 s for MP4), only with a source to fall back to or a live channel | `silent` | its recovery exhausted | `recoveryExhausted` |
//
// The own engine's two verdicts come at most once per load and never after the adapter reported
// the error status; a further stall while its 60 s run does not restart them. `silent` leaves the
// checks of what follows (still the same source, still without progress) to the model.
// `recoveryExhausted` comes once until playback runs again.
//
// Main thread only; the timers run on the injected scheduler.
#include "app/Data/Streaming/StreamMediaKind.h"
#include "app/Player/PlaybackSnapshot.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/TaskHandle.h"

#include <chrono>
#include <functional>

namespace vezl {

class StallWatch {
public:
    struct Timings {
        std::chrono::milliseconds ownStartupLimit{35000};
        std::chrono::milliseconds ownStallLimit{60000};
        std::chrono::milliseconds silentLimit{12000};
        std::chrono::milliseconds silentMp4Limit{16000};
    };
    enum class Verdict { startupFailed, streamCut, silent, recoveryExhausted };

    StallWatch(plat::Scheduler& scheduler, Timings timings);
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    std::function<void(Verdict)> onGiveUp;

    // A load on the own engine.
    void loadedOnOwnEngine();
    // A load on the system player; `fallback`: there is another source to try or the target is a
    // live channel that may start again.
    void loadedOnSystemPlayer(StreamMediaKind kind, bool fallback);
    // Every snapshot the current adapter reports.
    void observe(const PlaybackSnapshot& snapshot);
    // Ends every timer (teardown, restart, before another load).
    void stop();

    const Timings& timings() const { return m_timings; }

private:
    enum class Adapter { none, own, system };
    void arm(plat::TaskHandle& slot, std::chrono::milliseconds limit, Verdict verdict);
    void fire(Verdict verdict);

    plat::Scheduler& m_scheduler;
    Timings m_timings;
    Adapter m_adapter = Adapter::none;
    bool m_sawPlaying = false;
    bool m_decided = false; // the own engine's verdict or error status in this load
    bool m_stallHeld = false;
    bool m_exhaustedReported = false;
    plat::TaskHandle m_startup;
    plat::TaskHandle m_stall;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vezl
