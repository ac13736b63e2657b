/*
 * Turns load notices and adapter snapshots into give-up verdicts passed to onGiveUp. Each load
 * method calls stop() first, sets the adapter and, where a start-up limit applies, arms m_startup.
 * observe() routes each snapshot by adapter: on the own engine it arms m_stall, and on the system
 * player it fires recoveryExhausted directly. Timers are spawned coroutines that sleep, check
 * m_alive and their token, then hand off to fire().
 */
#include "app/Player/StallWatch.h"

#include "app/Player/PlayerLog.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

namespace vezl {

StallWatch::StallWatch(plat::Scheduler& scheduler, Timings timings)
    : m_scheduler(scheduler)
    , m_timings(timings)
{
}

StallWatch::~StallWatch()
{
    *m_alive = false;
    stop();
}

void StallWatch::stop()
{
    m_startup.cancel();
    m_startup = {};
    m_stall.cancel();
    m_stall = {};
    m_stallHeld = false;
    m_adapter = Adapter::none;
}

void StallWatch::loadedOnOwnEngine()
{
    stop();
    m_adapter = Adapter::own;
    m_sawPlaying = m_decided = m_exhaustedReported = false;
    arm(m_startup, m_timings.ownStartupLimit, Verdict::startupFailed);
}

void StallWatch::loadedOnSystemPlayer(StreamMediaKind kind, bool fallback)
{
    stop();
    m_adapter = Adapter::system;
    m_sawPlaying = m_decided = m_exhaustedReported = false;
    // Without a fallback, no silent timer is armed; recoveryExhausted can still fire from
    // observe().
    if (!fallback) return;
    // With default timings this is 16 s for MP4 and 12 s otherwise.
    arm(m_startup, kind == StreamMediaKind::mp4 ? m_timings.silentMp4Limit : m_timings.silentLimit,
        Verdict::silent);
}

void StallWatch::observe(const PlaybackSnapshot& snapshot)
{
    switch (m_adapter) {
    case Adapter::none: return;
    case Adapter::system:
        if (snapshot.status == PlaybackStatus::playing) {
            m_exhaustedReported = false;
        } else if (snapshot.recoveryExhausted && !m_exhaustedReported) {
            m_exhaustedReported = true;
            qCInfo(lcPlayer) << "system player: the stall outlasted its recovery";
            fire(Verdict::recoveryExhausted);
        }
        return;
    case Adapter::own: break;
    }
    switch (snapshot.status) {
    case PlaybackStatus::playing:
        m_sawPlaying = true;
        m_startup.cancel();
        m_startup = {};
        [[fallthrough]];
    case PlaybackStatus::paused:
    case PlaybackStatus::ended:
    case PlaybackStatus::error:
        // An error marks the load decided, so a later timer's startupFailed or streamCut is
        // dropped in fire().
        if (snapshot.status == PlaybackStatus::error) m_decided = true;
        m_stall.cancel();
        m_stall = {};
        m_stallHeld = false;
        return;
    case PlaybackStatus::buffering:
        // Stalls count only after playback has started; before that, the start-up timer covers the
        // load.
        if (snapshot.stalled && m_sawPlaying && !m_stallHeld) {
            // A fired stall timer stays held until the next playing, paused, ended or error
            // status, so a stall that goes on arms no second one.
            m_stallHeld = true;
            arm(m_stall, m_timings.ownStallLimit, Verdict::streamCut);
        }
        return;
    case PlaybackStatus::loading: return;
    }
}

void StallWatch::arm(plat::TaskHandle& slot, std::chrono::milliseconds limit, Verdict verdict)
{
    slot.cancel();
    // Held weakly so that, after the sleep, the coroutine can tell whether the watch still exists
    // before using this.
    std::weak_ptr<bool> alive = m_alive;
    plat::Scheduler* scheduler = &m_scheduler;
    slot = plat::spawn([this, alive, scheduler, limit, verdict](plat::CancelToken token) -> QCoro::Task<> {
        co_await plat::sleep(limit, token, *scheduler);
        const auto held = alive.lock();
        if (!held || !*held || token.isCancelled()) co_return;
        // A load that has seen playing never gets startupFailed, even from a timer that ran to its
        // end.
        if (verdict == Verdict::startupFailed && m_sawPlaying) co_return;
        fire(verdict);
    });
}

void StallWatch::fire(Verdict verdict)
{
    if (verdict == Verdict::startupFailed || verdict == Verdict::streamCut) {
        // This check limits these two verdicts to one per load, while silent and recoveryExhausted
        // pass straight through.
        if (m_decided) return;
        m_decided = true;
        qCInfo(lcPlayer) << (verdict == Verdict::startupFailed ? "own engine: no playback within the start-up limit"
                                                               : "own engine: the stall outlasted its limit");
    }
    if (onGiveUp) onGiveUp(verdict);
}

} // namespace vezl
