// Seek: gates, clamp, the immediate publication, the host's move, and the landing, dropped when
// a newer seek or load took over meanwhile; a seek the session cannot take yet is held for it.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineBackends.h"

#include "engine/Native/SystemPlayerHost.h"
#include "engine/Support/NumberText.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/Spawn.h"
#include "platform/Dispatch/WorkerPool.h"
#include "platform/Media/SeekWindow.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace brisen {

namespace {

// Shortest decimal form that reads back to the same double, with a digit after the point.
std::string secondsText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".ein") == std::string::npos) text += ".0";
    return text;
}

std::string stateText(const PlaybackState& state)
{
    if (state.kind() == PlaybackState::Kind::error) return "error(\"" + state.errorMessage() + "\")";
    return state.toString();
}

} // namespace

QCoro::Task<void> BrisenEngine::seek(double x) { co_await startSeek(x, false); }

QCoro::Task<void> BrisenEngine::startSeek(double x, bool playsOnLanding)
{
    if (!seekGate(x)) co_return;
    if (const auto reason = seekWaitReason(); !reason.empty()) {
        holdSeek(x, std::nullopt, reason);
        co_return;
    }
    m_heldSeek.reset(); // a newer seek overtakes one still held
    // A seek that overtakes another keeps the first one's starting point. One made after the end
    // stands where it lands, paused, as one made while paused does, unless it plays the item again.
    const auto kind = m_state.value().kind();
    if (kind != PlaybackState::Kind::seeking) {
        m_seekEndsPaused =
            !playsOnLanding && (kind == PlaybackState::Kind::paused || kind == PlaybackState::Kind::ended);
        m_seekStartsPlayback = playsOnLanding;
    }
    setState(PlaybackState::seeking());
    const SeekRequest request{clampSeekTarget(x), m_isLive.value() ? 0.0 : m_playlistShiftSeconds.value(),
                              m_loadGeneration, ++m_seekGeneration};
    m_programmaticSeekInFlight = true;
    recomputeSeekSignal(request.target);
    // On the system player's VOD road the clock shows the target at once, before the player
    // moves (the player's own time stays where it was until it has landed).
    if (!m_isLive.value() && (!m_backend || m_backend->onSystemPlayer()) && m_nativeHost) {
        m_nativeClockSeconds = request.hostTime();
        m_clock.currentTime = request.target;
    }
    // As ffplay and mpv do: the host is never sent a seek while it still moves to another (each
    // one flushes and refills what it plays; a key held down would queue one per press). The
    // newest request waits in place of the one before it, and the seek in flight goes on to it.
    m_seekWaiting = request;
    if (m_seekRunner == m_loadGeneration) {
        // The own decoders' host is told at once: it cuts the reads of the seek in flight short
        // (over a slow link they take seconds) and moves to the newest target instead.
        if (!m_backend || m_backend->kind() != BackendKind::software) co_return;
        m_seekWaiting.reset();
        if (m_isLive.value())
            co_await seekLive(request);
        else
            co_await seekVOD(request);
        co_return;
    }
    m_seekRunner = m_loadGeneration;
    co_await runSeeks();
}

QCoro::Task<void> BrisenEngine::runSeeks()
{
    QPointer<BrisenEngine> self(this);
    const std::uint64_t load = m_loadGeneration;
    while (self && m_loadGeneration == load && m_seekWaiting) {
        const SeekRequest next = *std::exchange(m_seekWaiting, std::nullopt);
        if (m_isLive.value())
            co_await seekLive(next);
        else
            co_await seekVOD(next);
    }
    if (self && m_seekRunner == load) m_seekRunner.reset();
}

QCoro::Task<void> BrisenEngine::seekBy(double step)
{
    co_await seek(seekHeading() + step); // seek() clamps
}

// A held seek is the newest of all (a seek that goes on drops it), then the one on its way; the
// clock only when neither is. A held target is not clamped yet: the end may still be unknown.
double BrisenEngine::seekHeading() const
{
    if (m_heldSeek && m_heldSeek->generation == m_loadGeneration && !m_heldSeek->chapterID)
        return std::max(m_heldSeek->x, 0.0);
    if (m_programmaticSeekInFlight && m_seekTarget.value()) return *m_seekTarget.value();
    return m_clock.currentTime.value();
}

QCoro::Task<void> BrisenEngine::seekToFraction(double fraction)
{
    const auto target = plat::SeekWindow::ofDuration(m_duration.value()).atFraction(fraction);
    if (!target) co_return;
    co_await seek(*target);
}

bool BrisenEngine::seekGate(double x)
{
    const auto state = m_state.value();
    if (!std::isfinite(x)) {
        log("seek(to:" + secondsText(x) + ") ignored: not a finite time");
        return false;
    }
    switch (state.kind()) {
    case PlaybackState::Kind::ended:
        // An item played to its end is still there to be moved in; a live stream that ended is not.
        if (!m_isLive.value()) break;
        [[fallthrough]];
    case PlaybackState::Kind::idle:
    case PlaybackState::Kind::error:
        log("seek(to:" + secondsText(x) + ") ignored: no active session (state=" + stateText(state) + ")");
        return false;
    case PlaybackState::Kind::loading:
        // A load that is starting its session holds the seek for it (seekWaitReason): keys
        // pressed while a link opens are the user's, and each step adds to the last.
        if (m_sessionStarting) break;
        log("seek(to:" + secondsText(x) + ") ignored: load in progress");
        return false;
    default: break;
    }
    if (m_isLive.value() && (!m_liveWindow || !m_liveWindow->windowSeconds)) {
        log("seek(to:" + secondsText(x) + ") ignored: live, DVR disabled");
        return false;
    }
    return true;
}

double BrisenEngine::clampSeekTarget(double x) const
{
    if (m_isLive.value()) {
        // A window longer than the stream starts at 0; a negative one holds the edge alone.
        const double edge = m_liveWindow->edgeTime;
        const double start = std::max(std::min(edge - *m_liveWindow->windowSeconds, edge), 0.0);
        return plat::SeekWindow{start, edge}.clamp(x);
    }
    // No duration (0) sends every seek to the start.
    const double duration = m_duration.value();
    return plat::SeekWindow{0.0, duration > 0 ? duration : 0.0}.clamp(x);
}

bool BrisenEngine::seekStillCurrent(const SeekRequest& seek) const
{
    return m_loadGeneration == seek.loadGeneration && m_seekGeneration == seek.generation;
}

QCoro::Task<void> BrisenEngine::seekLive(SeekRequest seek)
{
    QPointer<BrisenEngine> self(this);
    const double t = seek.target;
    if (m_backend && m_backend->kind() == BackendKind::software) {
        log("SW live seek target=" + secondsText(t));
        co_await m_backend->seek(t);
        if (!self || !seekStillCurrent(seek)) co_return;
    } else {
        const double edge = m_liveWindow ? m_liveWindow->edgeTime : t;
        const double behind = edge - t;
        const double seekableEnd = m_nativeHost ? m_nativeHost->seekableEnd() : 0.0;
        const double clockTarget = std::max(seekableEnd - behind, 0.0);
        log("live seek target=" + secondsText(t) + " behind=" + secondsText(behind) +
            " seekableEnd=" + secondsText(seekableEnd) + " clockTarget=" + secondsText(clockTarget));
        m_nativeClockSeconds = clockTarget;
        m_clock.currentTime = t;
        if (m_nativeHost) co_await m_nativeHost->seek(clockTarget, std::nullopt);
        if (!self || !seekStillCurrent(seek)) co_return;
        m_nativeClockSeconds = clockTarget;
    }
    m_clock.currentTime = t;
    m_clock.sourceTime = t;
    setState(m_seekEndsPaused ? PlaybackState::paused() : PlaybackState::playing());
    m_programmaticSeekInFlight = false;
    recomputeSeekSignal(std::nullopt);
}

QCoro::Task<void> BrisenEngine::seekVOD(SeekRequest seek)
{
    QPointer<BrisenEngine> self(this);
    const double p = seek.hostTime();
    // The facade's own road for the system player: deadline, starved check, recovery target.
    const bool nativeRoad = !m_backend || m_backend->onSystemPlayer();
    if (!nativeRoad) {
        co_await m_backend->seek(p);
    } else if (!co_await seekNativeVOD(seek)) {
        co_return; // superseded, or reconciled with a starved player
    }
    if (!self || !seekStillCurrent(seek)) co_return;
    landVODSeek(seek);
}

QCoro::Task<bool> BrisenEngine::seekNativeVOD(SeekRequest seek)
{
    QPointer<BrisenEngine> self(this);
    const double p = seek.hostTime();
    setPendingRecoverySeek(p, m_nativeHost ? m_nativeHost->renderedTime.value() : 0.0);
    if (!m_nativeHost) co_return true;
    const bool landed = co_await m_nativeHost->seek(p, m_env.timings.nativeSeekDeadline);
    if (landed) co_return true;
    if (!self || !seekStillCurrent(seek)) co_return false;
    if (!m_nativeHost) co_return true;
    SystemPlayerHost& host = *m_nativeHost;
    const double ahead = host.bufferedEnd() - host.renderedTime.value();
    const bool starved = host.systemPlayer().timeControlStatus() != plat::TimeControlStatus::paused && !std::isnan(ahead) &&
        ahead < m_env.timings.starvedBufferAhead;
    if (starved) {
        reconcileStarvedSeek(seek);
        co_return false;
    }
    co_await host.seek(p, std::nullopt);
    co_return true;
}

void BrisenEngine::reconcileStarvedSeek(const SeekRequest& seek)
{
    SystemPlayerHost& host = *m_nativeHost;
    const double r = host.renderedTime.value();
    const double shift = m_playlistShiftSeconds.value();
    m_nativeClockSeconds = r;
    m_clock.currentTime = sessionTime(r, shift);
    m_clock.sourceTime = sessionTime(r, shift);
    m_programmaticSeekInFlight = false;
    recomputeSeekSignal(std::nullopt);
    const auto status = host.timeControlStatus.value();
    setState(status == plat::TimeControlStatus::paused ? PlaybackState::paused() : PlaybackState::playing());
    setBuffering(status == plat::TimeControlStatus::waitingToPlayAtSpecifiedRate);
    if (nativeSession()) reanchorProducerToPlaylistTime(m_pendingRecoverySeek ? m_pendingRecoverySeek->target : r);
    log("seek did not land within " + secondsText(m_env.timings.nativeSeekDeadline) +
        "s and the system player is starved (rendered=" + numberText("%.2f", r) +
        "s buffered=" + numberText("%.2f", host.bufferedEnd()) +
        "s); reconciled clock to rendered position, producer + recovery keep aiming at " +
        numberText("%.2f", seek.hostTime()) + "s");
}

void BrisenEngine::landVODSeek(const SeekRequest& seek)
{
    clearPendingRecoverySeek();
    const double t = seek.target;
    m_nativeClockSeconds = seek.hostTime();
    m_clock.currentTime = t;
    m_clock.sourceTime = t;
    seekSubtitles(t);
    const double duration = m_duration.value();
    const bool nativeRoad = !m_backend || m_backend->onSystemPlayer();
    if ((duration > 0 && t >= duration) || (nativeRoad && nativePlayerAtItemEnd())) {
        // A seek to the end (a skip forward near the end is clamped there) ends playback, as does
        // one the player took for its end (its last moments, which it does not seek into). Left
        // playing there, the session would take the player's own pause at the end for a stall
        // and tell it to play again, which starts the item over.
        if (duration > 0) m_clock.currentTime = duration;
        if (auto* host = activeTransportHost()) host->pause();
        setState(PlaybackState::ended());
    } else {
        // A seek made while paused stays paused: the host was never told to play. One that plays
        // the item again after its end tells the host, which stood paused there.
        if (m_seekStartsPlayback)
            if (auto* host = activeTransportHost()) host->play();
        setState(m_seekEndsPaused ? PlaybackState::paused() : PlaybackState::playing());
    }
    m_seekStartsPlayback = false;
    m_programmaticSeekInFlight = false;
    recomputeSeekSignal(std::nullopt);
}

std::string BrisenEngine::seekWaitReason() const
{
    if (m_sessionStarting) return "the load has started the session";
    // The native player's timeline: the clamp needs the duration the player reports when its
    // item is ready, and the mapping to the player's own time needs the session's shift.
    if (m_isLive.value() || !nativeSession() || !m_nativeHost) return {};
    if (!m_nativeHost->isReady.value()) return "the player reports the duration";
    if (!m_playlistShiftKnown) return "the session publishes its timeline shift";
    return {};
}

void BrisenEngine::holdSeek(double x, std::optional<int> chapterID, const std::string& reason)
{
    m_heldSeek = HeldSeek{x, chapterID, m_loadGeneration};
    if (chapterID)
        log("selectChapter: chapter " + std::to_string(*chapterID) + " held until " + reason);
    else
        log("seek(to:" + secondsText(x) + ") held until " + reason);
}

void BrisenEngine::releaseHeldSeek()
{
    if (!m_heldSeek || m_heldSeek->released) return;
    if (m_heldSeek->generation != m_loadGeneration) {
        m_heldSeek.reset();
        return;
    }
    if (!seekWaitReason().empty()) return;
    if (m_heldSeek->chapterID) {
        const HeldSeek held = *std::exchange(m_heldSeek, std::nullopt);
        const auto chapters = m_discChapters.value();
        const auto chapter = std::find_if(chapters.begin(), chapters.end(),
                                          [&](const ChapterInfo& c) { return c.id == *held.chapterID; });
        if (chapter != chapters.end()) seekToChapter(*chapter);
        return;
    }
    // The seek starts on a later turn: a key pressed before then steps on from its target, and
    // a seek made meanwhile (which drops the held one) overtakes it.
    m_heldSeek->released = true;
    const HeldSeek held = *m_heldSeek;
    log("seek(to:" + secondsText(held.x) + ") released");
    plat::spawn([self = QPointer<BrisenEngine>(this), held]() -> QCoro::Task<> {
        if (!self || !self->m_heldSeek || !self->m_heldSeek->released || self->m_heldSeek->x != held.x ||
            self->m_heldSeek->generation != held.generation)
            co_return;
        self->m_heldSeek.reset();
        co_await self->seek(held.x);
    });
}

BrisenEngine::SessionStartScope::SessionStartScope(BrisenEngine& engine, std::uint64_t generation)
    : m_engine(&engine)
    , m_generation(generation)
{
    engine.m_sessionStarting = true;
}

BrisenEngine::SessionStartScope::~SessionStartScope()
{
    if (m_engine) m_engine->endSessionStart(m_generation);
}

void BrisenEngine::endSessionStart(std::uint64_t generation)
{
    if (generation != m_loadGeneration) return;
    m_sessionStarting = false;
    releaseHeldSeek();
}

void BrisenEngine::reanchorProducerToPlaylistTime(double playlistTime)
{
    if (!nativeSession()) return;
    m_openPool->async([session = nativeSession(), playlistTime] {
        session->requestRestart(session->segmentIndexForPlaylistTime(playlistTime), true);
    });
}

} // namespace brisen
