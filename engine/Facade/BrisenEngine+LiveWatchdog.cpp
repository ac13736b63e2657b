// Live reload watchdog: after a live source was rebuilt on the native backend, the player's
// item must become ready soon after the producer serves it. When it does not, the session is
// torn down and an error is published, so the host can start a fresh load; nothing is retried
// here.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"

#include "engine/Native/SystemPlayerHost.h"
#include "engine/Network/HLSLocalServer.h"
#include "engine/Support/NumberText.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

namespace brisen {

namespace {

// Converts the engine's seconds into the clock's duration type. `duration_cast` truncates toward
// zero, so a fraction finer than the clock's tick is dropped.
plat::Clock::Duration watchdogDuration(BrisenEngine::Seconds seconds)
{
    return std::chrono::duration_cast<plat::Clock::Duration>(seconds);
}

} // namespace

// Cancels any earlier watchdog first, so one load generation is watched at a time. The `QPointer`
// guard means that if the engine is gone before the task runs, the task does nothing.
void BrisenEngine::armLiveReloadWatchdog(std::uint64_t generation)
{
    m_liveReloadWatchdogTask.cancel();
    m_liveReloadWatchdogTask =
        plat::spawn([self = QPointer<BrisenEngine>(this), generation](plat::CancelToken cancel) -> QCoro::Task<> {
            if (self) co_await self->runLiveReloadWatchdog(generation, cancel);
        });
}

// Each poll does three checks in turn. It first stops if the load is no longer watched. It then
// starts the ready deadline at the first poll that finds the producer serving. It fires once that
// deadline has passed, and otherwise gives up quietly after the overall lifetime. Example: poll 1
// s and readyWithin 5 s, with serving first seen at the poll at t=3 s; the watchdog fires at the
// t=8 s poll.
QCoro::Task<void> BrisenEngine::runLiveReloadWatchdog(std::uint64_t generation, plat::CancelToken cancel)
{
    QPointer<BrisenEngine> self(this);
    const auto& timings = m_env.timings;
    const auto started = now();
    std::optional<plat::Clock::TimePoint> servingSince;
    for (;;) {
        co_await plat::sleep(watchdogDuration(timings.liveWatchdogPoll), cancel, scheduler());
        // Checked after every sleep: the sleep may have been cancelled, or the engine destroyed,
        // while it waited.
        if (cancel.isCancelled() || !self || !liveReloadStillWatched(generation)) co_return;
        // Set only once, so later polls measure from the first time serving was seen.
        if (!servingSince && liveProducerServing()) servingSince = now();
        if (servingSince && now() - *servingSince >= watchdogDuration(timings.liveWatchdogReadyWithin)) {
            fireLiveReloadWatchdog();
            co_return;
        }
        // The lifetime counts from the watchdog's start, not from serving. A producer that never
        // serves ends the watch without an error.
        if (now() - started >= watchdogDuration(timings.liveWatchdogLifetime)) co_return;
    }
}

// False once a newer load has moved the generation, the backend is no longer native, the native
// host is missing, the state is error, idle or ended, or the player item is ready.
bool BrisenEngine::liveReloadStillWatched(std::uint64_t generation) const
{
    if (m_loadGeneration != generation) return false;
    if (m_playbackBackend.value() != PlaybackBackend::native || !m_nativeHost) return false;
    switch (m_state.value().kind()) {
    case PlaybackState::Kind::error:
    case PlaybackState::Kind::idle:
    case PlaybackState::Kind::ended: return false;
    default: break;
    }
    return !m_nativeHost->isReady.value();
}

bool BrisenEngine::liveProducerServing() const
{
    if (!nativeSession()) return false;
    // Fewer cached live segments than the configured minimum counts as not serving yet, whatever
    // bytes were sent.
    if (nativeSession()->liveSegmentCount() < m_env.timings.liveWatchdogMinSegments) return false;
    const auto server = nativeSession()->server();
    return server && server->lifetimeBytesSent() > 0;
}

void BrisenEngine::fireLiveReloadWatchdog()
{
    // -1 in the log means there was no session. A bytesSent of 0 with a session means it had no
    // server.
    const int segments = nativeSession() ? nativeSession()->liveSegmentCount() : -1;
    std::int64_t bytes = -1;
    if (nativeSession()) {
        const auto server = nativeSession()->server();
        bytes = server ? server->lifetimeBytesSent() : 0;
    }
    log("live reload watchdog: system player item never reached readyToPlay " +
        numberText("%g", m_env.timings.liveWatchdogReadyWithin.count()) +
        "s after the producer started serving (segments=" + std::to_string(segments) +
        ", bytesSent=" + std::to_string(bytes) + "); failing the reload so the host can retune");
    // The session is stopped before the error state is published.
    stopInternal(false, false, false);
    setState(PlaybackState::error("Live reload failed: player never became ready"));
}

} // namespace brisen
