/*
 * Creates sessions, reports their state through getters, and tears them down. stop() clears the
 * tap routes, then moves every component out under the restart lock and bumps the epoch. It wakes
 * any sleepers and interrupts whatever may block, then hands the components to a detached thread.
 * That thread waits for the producers, closes the server, cache, audio bridge and demuxers, and
 * releases the codec parameters last. A process-wide counter of running teardowns lets
 * awaitTeardowns wait for them all.
 */
#include "engine/Video/Session/HLSRemuxSession.h"

#include "engine/Audio/AudioBridge.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Network/HLSLocalServer.h"
#include "engine/Video/Producer/HLSRemuxSessionError.h"
#include "engine/Video/Producer/ProducerConstruction.h"
#include "engine/Video/Muxing/SegmentCache.h"
#include "engine/Video/Producer/SegmentPlan.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace brisen {

namespace {

DemuxerOpenProfile sessionOpenProfile(const HLSRemuxSession::Settings& s)
{
    DemuxerOpenProfile profile;
    // Explicit settings win. Otherwise the probe size is 52,428,800 bytes (50 × 1,048,576) and the
    // analyse duration is 60,000,000.
    profile.probesize = s.probesize.value_or(52'428'800);
    profile.maxAnalyzeDuration = s.maxAnalyzeDuration.value_or(60'000'000);
    profile.avioPrefetch = true;
    profile.avioChunkSize = 4'194'304;
    profile.avioRequestTimeout = 35.0;
    profile.avioMaxRetries = 3;
    profile.skipStreamInfo = false;
    profile.boundedInitialFetch.reset();
    return profile;
}

// A requested window is clamped: 2 becomes 4, 200 becomes 150, and no request gives 10.
int sessionForwardWindow(std::optional<int> segments) { return segments ? std::clamp(*segments, 4, 150) : 10; }

// The teardowns of stopped sessions still running, so that the process can wait for them.
struct RunningSessionTeardowns {
    std::mutex mutex;
    std::condition_variable finished;
    // The number of teardown threads that have started and not yet finished, guarded by the mutex.
    int count = 0;
};

RunningSessionTeardowns& runningSessionTeardowns()
{
    // Never destroyed: a teardown left behind may finish while the process's statics go.
    static auto* running = new RunningSessionTeardowns;
    return *running;
}

} // namespace

// What stop() takes out of the session; the teardown thread owns it.
struct HLSRemuxSession::Taken {
    std::shared_ptr<HLSSegmentProducer> producer;
    std::shared_ptr<HLSLocalServer> server;
    std::shared_ptr<SegmentCache> cache;
    std::shared_ptr<AudioBridge> audioBridge;
    std::shared_ptr<Demuxer> demuxer;
    std::shared_ptr<Demuxer> sideAudioDemuxer;
    std::shared_ptr<Demuxer> preopenedDemuxer;
    std::shared_ptr<Demuxer> reopenDemuxer;
    std::shared_ptr<HLSSegmentProducer> restarting;
    std::shared_ptr<VideoSegmentProvider> provider;
    std::vector<std::shared_ptr<OwnedCodecParameters>> ownedCodecParams;
};

std::shared_ptr<HLSRemuxSession> HLSRemuxSession::create(Settings settings)
{
    return create(std::move(settings), Timings{}, Environment{});
}

std::shared_ptr<HLSRemuxSession> HLSRemuxSession::create(Settings settings, Timings timings)
{
    return create(std::move(settings), std::move(timings), Environment{});
}

std::shared_ptr<HLSRemuxSession> HLSRemuxSession::create(Settings settings, Timings timings, Environment environment)
{
    // The constructor is private, so the shared pointer is built from a plain new.
    return std::shared_ptr<HLSRemuxSession>(
        new HLSRemuxSession(std::move(settings), std::move(timings), std::move(environment)));
}

HLSRemuxSession::HLSRemuxSession(Settings settings, Timings timings, Environment environment)
    : settings_(std::move(settings))
    , timings_(std::move(timings))
    , environment_(std::move(environment))
    , openProfile_(sessionOpenProfile(settings_))
    , forwardWindowSegments_(sessionForwardWindow(settings_.forwardBufferSegments))
    , liveBlockingReloadEnabled_(!settings_.liveSourceCadenceHint || *settings_.liveSourceCadenceHint <= 6.0)
    , liveTargetDurationFloorSeconds_(settings_.liveSourceCadenceHint
                                          ? std::optional<double>(std::ceil(*settings_.liveSourceCadenceHint))
                                          : std::nullopt)
    , core_(std::make_shared<ProducerConstruction>())
    , restartLock_(core_->restartLock)
    , preopenedDemuxer_(settings_.preopenedDemuxer)
{
    // Copied into the construction, which every producer is built from.
    core_->isLiveSession = settings_.isLiveSession;
    core_->audioBridgeMode = settings_.audioBridgeMode;
    core_->forwardWindowSegments = forwardWindowSegments_;
    core_->timings = timings_.producer;
}

// A stop after an earlier stop takes only nulls, but it still starts a teardown thread that finds
// nothing to close.
HLSRemuxSession::~HLSRemuxSession() { stop(); }

// --- Teardown ----------------------------------------------------------------------------

HLSRemuxSession::Taken HLSRemuxSession::takeComponentsLocked()
{
    Taken t;
    // The new epoch marks the stop for any work that recorded the earlier value.
    ++sessionEpoch_;
    t.producer = std::exchange(producer_, nullptr);
    t.server = std::exchange(server_, nullptr);
    t.cache = std::exchange(core_->cache, nullptr);
    t.audioBridge = std::exchange(core_->audioBridge, nullptr);
    t.demuxer = std::exchange(core_->demuxer, nullptr);
    t.sideAudioDemuxer = std::exchange(core_->sideAudioDemuxer, nullptr);
    t.preopenedDemuxer = std::exchange(preopenedDemuxer_, nullptr);
    t.provider = std::exchange(provider_, nullptr);
    // The saved configurations are dropped here. The codec parameters they may point into are
    // moved out and stay alive until the teardown ends.
    core_->savedVideoConfig.reset();
    core_->savedAudioConfig.reset();
    t.ownedCodecParams = std::exchange(core_->ownedCodecParams, {});
    t.reopenDemuxer = std::exchange(reopenDemuxer_, nullptr);
    t.restarting = std::exchange(restartingProducer_, nullptr);
    core_->segmentPlan.clear();
    return t;
}

void HLSRemuxSession::stop()
{
    {
        // Clearing the routes first means packets still coming from the departing producer find no
        // route and are dropped.
        std::lock_guard guard(subtitleTapLock_);
        subtitleTapRoutes_.clear();
    }
    Taken taken;
    {
        std::lock_guard guard(restartLock_);
        taken = takeComponentsLocked();
    }
    {
        std::lock_guard guard(wakeLock_);
        // Notifying under wakeLock_ keeps a recovery thread from missing the wake between its
        // check and its wait.
        wake_.notify_all();
    }
    // Wake everything that may block on these components before the teardown waits on them.
    if (taken.reopenDemuxer) taken.reopenDemuxer->interrupt();
    if (taken.producer) taken.producer->requestStop();
    if (taken.restarting) taken.restarting->requestStop();
    if (taken.provider) taken.provider->cancelWaiters();
    for (const auto& dem : {taken.demuxer, taken.sideAudioDemuxer, taken.preopenedDemuxer})
        if (dem) dem->interrupt();
    auto& running = runningSessionTeardowns();
    {
        std::lock_guard guard(running.mutex);
        // The count rises before the thread exists, so awaitTeardowns can never see zero while
        // this teardown is pending.
        ++running.count;
    }
    // Only the taken components and the wait time are captured, not the session. This lets the
    // thread outlive the session, as it must when stop() runs from the destructor.
    std::thread([taken = std::move(taken), wait = timings_.teardownProducerWaitSeconds]() mutable {
        pthread_setname_np(pthread_self(), "sess.teardown");
        tearDown(std::move(taken), wait); // everything taken is released when this returns
        auto& running = runningSessionTeardowns();
        std::lock_guard guard(running.mutex);
        --running.count;
        running.finished.notify_all();
    }).detach();
}

bool HLSRemuxSession::awaitTeardowns(std::chrono::milliseconds within)
{
    auto& running = runningSessionTeardowns();
    std::unique_lock lock(running.mutex);
    // Returns true at once when no teardown runs, and false when `within` passes first.
    return running.finished.wait_for(lock, within, [&] { return running.count == 0; });
}

void HLSRemuxSession::interruptStart()
{
    std::vector<std::shared_ptr<Demuxer>> sources;
    {
        std::lock_guard guard(restartLock_);
        // The flag is set under the lock so a later open during start can see it. The demuxers are
        // interrupted after the lock is released.
        startInterrupted_ = true;
        sources = {reopenDemuxer_, preopenedDemuxer_, core_->demuxer};
    }
    for (const auto& dem : sources)
        if (dem) dem->interrupt();
}

void HLSRemuxSession::tearDown(Taken taken, double producerWaitSeconds)
{
    // A stop during a restart takes the old producer the restart waits on as well: it still
    // writes its last partial segment into the cache's folder, and a folder emptied under it
    // stays on disk once that file is discarded.
    for (const auto& producer : {taken.producer, taken.restarting})
        if (producer && !producer->waitUntilFinished(producerWaitSeconds))
            EngineLog::emit("[HLSRemuxSession] teardown: producer did not finish within its wait; leaving it behind",
                            EngineLog::Category::session);
    // Everything below runs only after each producer has finished or its wait has run out.
    if (taken.server) taken.server->stop();
    if (taken.cache) taken.cache->close();
    if (taken.audioBridge) taken.audioBridge->close();
    for (const auto& dem : {taken.demuxer, taken.sideAudioDemuxer, taken.preopenedDemuxer, taken.reopenDemuxer})
        if (dem) dem->close();
    // These resets drop the teardown's references. The cache, the audio bridge and the demuxers
    // are released when `taken` is destroyed on return.
    taken.producer.reset();
    taken.restarting.reset();
    taken.provider.reset();
    taken.server.reset();
    taken.ownedCodecParams.clear(); // last: every user above is closed
}

// --- Getters -------------------------------------------------------------------------------

std::optional<std::string> HLSRemuxSession::mediaPlaylistURL() const
{
    std::shared_ptr<HLSLocalServer> server;
    {
        std::lock_guard guard(restartLock_);
        server = server_;
    }
    // The URL is read from the server after the restart lock is released.
    return server ? server->mediaPlaylistURL() : std::nullopt;
}

bool HLSRemuxSession::servingMasterPlaylist() const
{
    std::lock_guard guard(restartLock_);
    return servingMasterPlaylist_;
}

void HLSRemuxSession::setServingMasterPlaylist(bool value)
{
    std::lock_guard guard(restartLock_);
    servingMasterPlaylist_ = value;
}

double HLSRemuxSession::playlistShiftSeconds() const { return core_->playlistShiftSeconds(); }

double HLSRemuxSession::firstKeyframeSeconds() const
{
    std::lock_guard guard(restartLock_);
    return firstKeyframeSeconds_;
}

std::optional<std::string> HLSRemuxSession::audioPipelineDescription() const
{
    std::lock_guard guard(restartLock_);
    return core_->audioPipelineDescription;
}

int32_t HLSRemuxSession::activeAudioSourceStreamIndex() const
{
    std::lock_guard guard(restartLock_);
    return core_->activeAudioSourceStreamIndex;
}

std::vector<TrackInfo> HLSRemuxSession::companionAudioTracks() const
{
    std::lock_guard guard(restartLock_);
    return core_->companionAudioTracks;
}

int HLSRemuxSession::liveSegmentCount() const
{
    // Non-live sessions report 0 without taking the lock.
    if (!settings_.isLiveSession) return 0;
    std::shared_ptr<VideoSegmentProvider> provider;
    {
        std::lock_guard guard(restartLock_);
        provider = provider_;
    }
    return provider ? int(provider->segmentCount()) : 0;
}

bool HLSRemuxSession::restartInFlight() const
{
    std::lock_guard guard(restartLock_);
    return restartCoalescer_.inFlight;
}

uint64_t HLSRemuxSession::sessionEpoch() const
{
    std::lock_guard guard(restartLock_);
    return sessionEpoch_;
}

std::shared_ptr<Demuxer> HLSRemuxSession::demuxer() const
{
    std::lock_guard guard(restartLock_);
    return core_->demuxer;
}

std::shared_ptr<SegmentCache> HLSRemuxSession::cache() const
{
    std::lock_guard guard(restartLock_);
    return core_->cache;
}

std::shared_ptr<HLSSegmentProducer> HLSRemuxSession::producer() const
{
    std::lock_guard guard(restartLock_);
    return producer_;
}

std::shared_ptr<HLSLocalServer> HLSRemuxSession::server() const
{
    std::lock_guard guard(restartLock_);
    return server_;
}

std::shared_ptr<VideoSegmentProvider> HLSRemuxSession::provider() const
{
    std::lock_guard guard(restartLock_);
    return provider_;
}

std::vector<Segment> HLSRemuxSession::segmentPlan() const
{
    std::lock_guard guard(restartLock_);
    return core_->segmentPlan;
}

int HLSRemuxSession::segmentIndexForPlaylistTime(double seconds) const
{
    std::lock_guard guard(restartLock_);
    return SegmentPlan::segmentIndexForPlaylistTime(core_->segmentPlan, seconds);
}

bool HLSRemuxSession::resolveUseMasterPlaylist(HLSVideoRange videoRange, bool effectiveDvMode, bool panelIsInHDRMode,
                                               bool displaySupportsHDR, bool hasNativeSubs,
                                               bool builtInPanelEngagesOnDemand)
{
    const bool sourceIsHDR = videoRange != HLSVideoRange::sdr;
    const bool wantsHDR = effectiveDvMode || sourceIsHDR;
    // The display counts as HDR-capable when the panel is already in HDR mode, or when the panel
    // engages on demand and the display supports HDR.
    const bool hdrCapable =
        (panelIsInHDRMode || builtInPanelEngagesOnDemand) && (panelIsInHDRMode || displaySupportsHDR);
    // An SDR source with native subtitles always uses the master playlist. An HDR source with
    // subtitles on a display that is not HDR-capable gives false: subtitlesNeedMaster is false,
    // and so is wantsHDR && hdrCapable.
    const bool subtitlesNeedMaster = hasNativeSubs && (!sourceIsHDR || hdrCapable);
    return subtitlesNeedMaster || (wantsHDR && hdrCapable);
}

} // namespace brisen
