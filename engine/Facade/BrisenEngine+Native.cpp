// Native backend start: the remux session, its callbacks, its start off the main thread, and
// the native host with the facade's subscriptions to it.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineBackends.h"

#include "engine/Native/SystemPlayerHost.h"
#include "engine/Network/HLSLocalServer.h"
#include "engine/Support/NumberText.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brisen {

namespace {

// More seams than this and the oldest go: a live session rebases a few times an hour.
constexpr size_t kMaxShiftSeams = 64;

std::string indexText(std::optional<int> index) { return index ? std::to_string(*index) : std::string("nil"); }

} // namespace

void BrisenEngine::onMain(std::function<void()> work)
{
    plat::DispatchQueue::main().async([self = QPointer<BrisenEngine>(this), work = std::move(work)] {
        if (self) work();
    });
}

double BrisenEngine::activeProducerShiftSeconds() const
{
    const auto& session = nativeSession();
    return session ? session->playlistShiftSeconds() : 0.0;
}

BrisenEngine::NativeStart BrisenEngine::nativeStartFor(const DispatchInput& in) const
{
    const LoadOptions& options = in.options;
    NativeStart start;
    HLSRemuxSession::Settings& settings = start.session;
    settings.url = in.displayURL;
    settings.sourceHTTPHeaders = options.httpHeaders;
    settings.displaySupportsHDR = displayCapabilities().supportsHDR;
    settings.keepDvh1TagWithoutDV = options.keepDvh1TagWithoutDV;
    settings.matchContentEnabled = options.matchContentEnabled;
    // The panel's own HDR mode counts only while the load sets no display criteria itself.
    settings.panelIsInHDRMode = options.suppressDisplayCriteria && options.panelIsInHDRMode;
    settings.audioSourceStreamIndexOverride = in.chosenAudioIndex;
    settings.audioBridgeMode = options.audioBridgeMode;
    settings.isLiveSession = options.isLive;
    settings.dvrWindowSeconds = options.dvrWindowSeconds;
    settings.preopenedDemuxer = in.openSucceeded ? in.demuxer : nullptr;
    settings.sourceReopenableByURL = !m_isCustomSource;
    settings.probesize = options.probesize;
    settings.maxAnalyzeDuration = options.maxAnalyzeDuration;
    settings.forwardBufferSegments = options.forwardBufferSegments;
    start.startPosition = in.startPosition;
    start.liveRejoin = options.isLive && options.isLiveRejoin;
    start.generation = in.generation;
    return start;
}

QCoro::Task<void> BrisenEngine::loadNative(NativeStart request)
{
    QPointer<BrisenEngine> self(this);
    const std::uint64_t generation = request.generation;
    const std::optional<double> startPosition = request.startPosition;
    const std::string url = request.session.url;
    HLSRemuxSession::Environment environment;
    environment.segmentRoot = m_env.segmentRoot;
    environment.networkSettings = m_env.networkSettings;
    environment.scheduler = m_scheduler;
    auto session = HLSRemuxSession::create(std::move(request.session), {}, std::move(environment));

    connectSessionCallbacks(session, generation);
    prepareNativeSubtitleRenditions(*session, startPosition);
    session->initialStartSeconds = startPosition;

    // The source opens and the first segments are built on the open pool. A session whose
    // start fails is released here, which stops whatever it had started. While it starts, a stop
    // or a newer load interrupts its source, so a stalled source holds a pool thread no longer
    // than that; the start then ends and the session is released or stopped here. One whose wait the
    // engine's destructor cut short is left to its start, which gives up on the demuxer or
    // reader the teardown closed; the pool's last reference then stops the session.
    auto pool = m_openPool;
    std::function<std::string()> start = [session] { return session->start(); };
    m_inFlightSession = session;
    std::string servingURL;
    try {
        servingURL = co_await pool->run(std::move(start));
    } catch (...) {
        if (!self) throw;
        if (m_inFlightSession == session) m_inFlightSession.reset();
        // Interrupted by a teardown: the work that followed it owns the state.
        if (m_loadGeneration != generation) throw plat::CancellationError();
        throw;
    }
    if (!self) {
        session->stop();
        throw plat::CancellationError();
    }
    if (m_inFlightSession == session) m_inFlightSession.reset();
    if (m_loadGeneration != generation) {
        session->stop();
        checkLoadCurrent(generation);
    }
    // A source the load could not open was opened by the session: its timeline is the one.
    if (!m_timelineStart)
        if (const auto demuxer = session->demuxer()) m_timelineStart = demuxer->timelineStart();
    auto backend = std::make_unique<SystemPlayerBackend>(BackendKind::native, session);
    SystemPlayerBackend& native = *backend;
    m_backend = std::move(backend);
    activateNativeSubtitleRenditions(*session, url, startPosition);

    SystemPlayerHost& host = adoptNativeHost();
    native.host = &host;
    subscribeNativeHost(host);
    m_lastNativeVideoStartPosition = startPosition.value_or(0.0);
    host.load({.url = servingURL,
               .startPosition = startPosition,
               .skipInitialSeek = request.liveRejoin,
               .forwardBufferSeconds = m_env.timings.nativeForwardBuffer,
               .seekReady = nativeSeekGate()});
    startLiveWindowTimer(host);
}

std::function<bool()> BrisenEngine::nativeSeekGate() const
{
    const auto session = nativeSession();
    if (!session) return {};
    return HLSLocalServer::seekGate(session->server());
}

void BrisenEngine::connectSessionCallbacks(const std::shared_ptr<HLSRemuxSession>& session, std::uint64_t generation)
{
    // The callbacks run on the session's threads: each hops to the main thread and finds the
    // engine through a guard taken here, never through a pointer that may dangle by then, and
    // only while the session is still the engine's (a later load or stop moves the generation).
    auto post = [self = QPointer<BrisenEngine>(this), generation](std::function<void(BrisenEngine&)> work) {
        plat::DispatchQueue::main().async([self, generation, work = std::move(work)] {
            if (self && self->m_loadGeneration == generation) work(*self);
        });
    };
    session->onFirstHDR10PlusDetected = [post] { post([](BrisenEngine& e) { e.handleHDR10PlusDetected(); }); };
    session->onPlaylistShiftChanged = [post](double shift) {
        post([shift](BrisenEngine& e) { e.onPlaylistShiftChanged(shift); });
    };
    session->onSeekStateChanged = [post](bool inFlight, std::optional<double> target) {
        post([inFlight, target](BrisenEngine& e) {
            e.m_nativeScrubSeekInFlight = inFlight;
            const double shift = e.m_playlistShiftSeconds.value();
            e.recomputeSeekSignal(target ? std::optional<double>(*target + shift) : std::nullopt);
        });
    };
    session->onNetworkPhaseChanged = [post](ReaderNetworkPhase phase) {
        post([phase](BrisenEngine& e) {
            if (e.m_readerStall != phase) e.setReaderStall(phase);
        });
    };
    // The providers run on the session's queues: they read the mirrors only, never the facade.
    session->currentPlaybackPositionProvider = [mirror = m_renderedPositionMirror] {
        return std::optional<double>(mirror->load());
    };
    // A software decode can take the player longer to start than the producer's wedge rule
    // waits (its first preroll, then a seek decoding from the segment's start on a busy
    // machine): until the item has played, the rule waits as it does for a paused player.
    m_nativeItemPlayedMirror->store(false);
    session->playIntentProvider = [intent = m_playIntentMirror, played = m_nativeItemPlayedMirror] {
        return intent->load() && played->load();
    };
    session->recoverySeekTargetProvider = [mirror = m_recoverySeekTargetMirror] { return mirror->load(); };
    session->onConsumerReengageNeeded = [post](double position) {
        post([position](BrisenEngine& e) { e.onConsumerReengageNeeded(position); });
    };
    session->onPlaylistShiftRebased = [post](double shift, double activateAt) {
        post([shift, activateAt](BrisenEngine& e) { e.onPlaylistShiftRebased(shift, activateAt); });
    };
    std::weak_ptr<HLSRemuxSession> weakSession = session;
    session->onLiveSourceReset = [self = QPointer<BrisenEngine>(this), weakSession] {
        plat::DispatchQueue::main().async([self, weakSession] {
            auto current = weakSession.lock();
            if (!self || !current) {
                EngineLog::emit("[BrisenEngine] onLiveSourceReset dropped: self/session deallocated",
                                EngineLog::Category::session);
                return;
            }
            if (self->nativeSession() != current) {
                EngineLog::emit("[BrisenEngine] onLiveSourceReset dropped: session superseded (not current)",
                                EngineLog::Category::session);
                return;
            }
            EngineLog::emit("[BrisenEngine] onLiveSourceReset \u2192 publishing liveSourceReset to host",
                            EngineLog::Category::session);
            self->m_liveSourceReset = self->m_liveSourceReset.value() + 1;
        });
    };
}

SystemPlayerHost& BrisenEngine::adoptNativeHost()
{
    if (!m_nativeHost) m_nativeHost = m_env.makeNativeHost();
    SystemPlayerHost& host = *m_nativeHost;
    host.playerLayer().setGravity(m_videoGravity);
    giveExternalMetadata(host);
    if (m_desiredVolume) host.systemPlayer().setVolume(*m_desiredVolume);
    adoptCurrentSystemPlayer(&host.systemPlayer());
    return host;
}

void BrisenEngine::adoptCurrentSystemPlayer(plat::SystemPlayer* player)
{
    if (m_currentSystemPlayer.value() != player) m_currentSystemPlayer = player;
}

void BrisenEngine::subscribeNativeHost(SystemPlayerHost& host)
{
    m_nativeCancellables.clear();
    auto& bag = m_nativeCancellables;
    bag += host.currentTime.sink([this, &host](double t) { onNativeCurrentTime(host, t); });
    bag += host.renderedTime.sink([this, &host](double t) { onNativeRenderedTime(host, t); });
    wireCommonHostSinks(host.duration, &host.isReady, host.failureMessage, host.didReachEnd, bag);
    bag += host.timeControlStatus.sink(
        [this, &host](plat::TimeControlStatus status) { onNativeTimeControl(host, status); });
    // The counters' current values are history: only later changes are events.
    auto skipFirst = [](auto handler) {
        return [handler, first = std::make_shared<bool>(true)](int value) {
            if (std::exchange(*first, false)) return;
            handler(value);
        };
    };
    bag += host.stallCount.sink(skipFirst([this](int n) { onStallCount(n); }));
    bag += host.endFailureCount.sink(skipFirst([this](int n) { onEndFailureCount(n); }));
    bag +=
        host.subtitleCue.sink([this](const std::optional<NativeSubtitleCue>& cue) { forwardNativeSubtitleCue(cue); });
    bag += host.pendingDisplayRejection.sink([this](const std::optional<DisplayRejection>& rejection) {
        if (rejection) onMain([this, r = *rejection] { onDisplayRejection(r); });
    });
}

double BrisenEngine::shownAtEndOr(double t) const
{
    const bool standsAtEnd =
        m_state.value().kind() == PlaybackState::Kind::ended && !m_isLive.value() && m_duration.value() > 0;
    return standsAtEnd ? m_duration.value() : t;
}

double BrisenEngine::sessionTime(double playerTime, double shift)
{
    // The player's time starts at the first frame decoded; a source with B-frames shows that
    // frame a few frames later, at the session's zero. Until then the session stands at its
    // start.
    return std::max(playerTime + shift, 0.0);
}

double BrisenEngine::shiftAt(double t) const
{
    for (auto it = m_liveShiftSeams.rbegin(); it != m_liveShiftSeams.rend(); ++it)
        if (it->activateAt <= t) return it->shift;
    return m_playlistShiftSeconds.value();
}

void BrisenEngine::onNativeCurrentTime(SystemPlayerHost& host, double t)
{
    m_nativeClockSeconds = t;
    for (auto it = m_liveShiftSeams.rbegin(); it != m_liveShiftSeams.rend(); ++it)
        if (it->activateAt <= t) {
            m_playlistShiftSeconds = it->shift;
            break;
        }
    const double shift = m_playlistShiftSeconds.value();
    m_clock.currentTime = shownAtEndOr(sessionTime(t, shift));
    if (m_isLive.value()) publishLiveWindow(host.seekableEnd() + shift);
}

void BrisenEngine::onNativeRenderedTime(SystemPlayerHost& host, double t)
{
    noteNativeRenderedJump(m_renderedPositionMirror->load(), t);
    checkPendingRecoverySeek(t);
    m_renderedPositionMirror->store(t);
    const double shift = shiftAt(t);
    m_clock.sourceTime = sessionTime(t, shift);
    m_clock.bufferedPosition = sessionTime(std::max(t, host.bufferedEnd()), shift);
}

void BrisenEngine::onNativeTimeControl(SystemPlayerHost& /*host*/, plat::TimeControlStatus status)
{
    if (spuriousPauseGuard(status)) return;
    const bool paused = status == plat::TimeControlStatus::paused;
    m_playIntentMirror->store(!paused);
    if (status == plat::TimeControlStatus::playing) m_nativeItemPlayedMirror->store(true);
    const auto kind = m_state.value().kind();
    if (kind != PlaybackState::Kind::playing && kind != PlaybackState::Kind::paused) {
        setBuffering(false);
        return;
    }
    setBuffering(status == plat::TimeControlStatus::waitingToPlayAtSpecifiedRate);
    if (!paused && kind != PlaybackState::Kind::playing)
        setState(PlaybackState::playing());
    else if (paused && kind != PlaybackState::Kind::paused)
        setState(PlaybackState::paused());
}

void BrisenEngine::wireCommonHostSinks(const plat::Published<double>& duration, const plat::Published<bool>* isReady,
                                       const plat::Published<std::optional<std::string>>& failureMessage,
                                       const plat::Published<bool>& didReachEnd, plat::SubscriptionBag& bag)
{
    bag += duration.sink([this](double d) {
        if (d > 0) m_duration = d;
    });
    if (isReady)
        bag += isReady->sink([this](bool ready) {
            if (ready && m_state.value().kind() == PlaybackState::Kind::loading) setState(PlaybackState::paused());
            if (ready) releaseHeldSeek();
        });
    bag += failureMessage.sink([this](const std::optional<std::string>& message) {
        if (message) setState(PlaybackState::error(*message));
    });
    bag += didReachEnd.sink([this](bool ended) {
        if (!ended) return;
        // The player's end, moved by the timeline's shift, can fall a little short of the item's
        // length (a transport stream whose timeline starts later): the end reads the length.
        if (!m_isLive.value() && m_duration.value() > 0) m_clock.currentTime = m_duration.value();
        setState(PlaybackState::ended());
    });
}

void BrisenEngine::onPlaylistShiftChanged(double newShift)
{
    const double old = m_playlistShiftSeconds.value();
    m_playlistShiftSeconds = newShift;
    m_playlistShiftKnown = true;
    m_liveShiftSeams = {ShiftSeam{-std::numeric_limits<double>::infinity(), newShift}};
    m_clock.currentTime = sessionTime(m_nativeClockSeconds, newShift);
    const double delta = newShift - old;
    const double bufferAhead = m_nativeHost ? std::max(m_nativeHost->bufferedEnd() - m_nativeClockSeconds, 0.0) : 0.0;
    EngineLog::emit("[BrisenEngine] VOD shift published: " + numberText("%.3f", newShift) + "s (prev " +
                        numberText("%.3f", old) + "s, delta " + numberText("%.3f", delta) +
                        "s, changed=" + (std::abs(delta) > 0.001 ? "YES" : "no") +
                        ") seams->1 rawClock=" + numberText("%.2f", m_nativeClockSeconds) +
                        "s avBufAhead=" + numberText("%.2f", bufferAhead) + "s",
                    EngineLog::Category::session);
    releaseHeldSeek();
}

void BrisenEngine::onPlaylistShiftRebased(double shift, double activateAt)
{
    m_liveShiftSeams.push_back(ShiftSeam{activateAt, shift});
    if (m_liveShiftSeams.size() > kMaxShiftSeams)
        m_liveShiftSeams.erase(m_liveShiftSeams.begin(),
                               m_liveShiftSeams.begin() +
                                   static_cast<std::ptrdiff_t>(m_liveShiftSeams.size() - kMaxShiftSeams));
}

void BrisenEngine::handleHDR10PlusDetected()
{
    if (m_sourceVideoFormat.value() == VideoFormat::hdr10) m_sourceVideoFormat = VideoFormat::hdr10Plus;
    if (m_videoFormat.value() == VideoFormat::hdr10) {
        log("HDR10+ T.35 detected, upgrading videoFormat .hdr10 \u2192 .hdr10Plus");
        m_videoFormat = VideoFormat::hdr10Plus;
    }
}

void BrisenEngine::publishLiveWindow(double edgeSessionTime)
{
    if (!m_liveWindow) return;
    const double edge = m_clock.applyLiveUpdate(edgeSessionTime, m_liveWindow->edgeTime, m_liveWindow->windowSeconds);
    m_liveWindow = LiveWindow{m_liveWindow->windowSeconds, edge, m_clock.currentTime.value()};
}

void BrisenEngine::syncPublishedAudioStateFromNativeSession()
{
    const auto& session = nativeSession();
    if (!session) return;
    auto companions = session->companionAudioTracks();
    if (!companions.empty()) m_audioTracks = std::move(companions);
    const int32_t index = session->activeAudioSourceStreamIndex();
    const std::optional<int> pick = index >= 0 ? std::optional<int>(index) : std::nullopt;
    const auto published = m_activeAudioTrackIndex.value();
    if (pick == published) return;
    log("published active audio reconciled to the session's real pick: " + indexText(pick) + " (was " +
        indexText(published) + ")");
    m_activeAudioTrackIndex = pick;
}

} // namespace brisen
