// The software backend start: a SoftwarePlaybackHost per load over the load's demuxer (or one
// opened here), wired to the facade's clock, state and live window.
#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineBackends.h"

#include "engine/Audio/PlaybackHostEnvironment.h"
#include "engine/Native/SoftwarePlaybackHost.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/WorkerPool.h"

#include <QPointer>

#include <algorithm>

namespace brisen {

namespace {

// The hosts' outputs: the machine's device (a null sink without one), timed by the facade's scheduler.
PlaybackHostEnvironment hostEnvironment(plat::Scheduler& scheduler)
{
    PlaybackHostEnvironment environment = PlaybackHostEnvironment::standard();
    environment.scheduler = &scheduler;
    return environment;
}

} // namespace

BrisenEngine::HostStart BrisenEngine::hostStartFor(const DispatchInput& in,
                                                   std::optional<int32_t> audioStreamIndex) const
{
    HostStart start;
    start.url = in.displayURL;
    start.httpHeaders = in.options.httpHeaders;
    start.openProfile = DemuxerOpenProfile::forLoad(in.options.probesize, in.options.maxAnalyzeDuration);
    start.demuxer = in.openSucceeded ? in.demuxer : nullptr;
    start.startPosition = in.startPosition;
    start.audioStreamIndex = audioStreamIndex;
    start.isLive = in.options.isLive;
    start.dvrWindowSeconds = in.options.dvrWindowSeconds;
    start.generation = in.generation;
    return start;
}

QCoro::Task<std::shared_ptr<Demuxer>> BrisenEngine::demuxerForStart(const HostStart& request)
{
    QPointer<BrisenEngine> self(this);
    std::shared_ptr<Demuxer> demuxer = request.demuxer;
    if (!demuxer) {
        demuxer = std::make_shared<Demuxer>();
        demuxer->setNetworkSettings(m_env.networkSettings);
        demuxer->setOpenProfile(request.openProfile);
        if (m_timelineStart) demuxer->setTimelineStart(*m_timelineStart);
        // Named, not a temporary of the co_await expression: g++ 12 destroys such temporaries twice.
        std::function<void()> open = [demuxer, url = request.url, headers = request.httpHeaders,
                                      isLive = request.isLive] { demuxer->open(url, headers, isLive); };
        auto pool = m_openPool;
        // In flight like a load's open: a stop or a newer load interrupts it, so a stalled
        // source holds neither the session nor a pool thread until its time-outs.
        m_inFlightProbeDemuxer = demuxer;
        try {
            co_await pool->run(std::move(open));
        } catch (...) {
            demuxer->interrupt();
            if (!self) throw;
            self->clearInFlightProbeDemuxer(demuxer);
            self->closeDemuxerDetached(demuxer);
            if (m_loadGeneration != request.generation) throw plat::CancellationError();
            throw;
        }
        if (!self) throw plat::CancellationError();
        clearInFlightProbeDemuxer(demuxer);
    }
    demuxer->setOnNetworkPhaseChanged([self](ReaderNetworkPhase phase) {
        plat::DispatchQueue::main().async([self, phase] {
            if (self && phase != self->m_readerStall) self->setReaderStall(phase);
        });
    });
    co_return demuxer;
}

QCoro::Task<void> BrisenEngine::loadSoftware(HostStart request)
{
    QPointer<BrisenEngine> self(this);
    const std::uint64_t generation = request.generation;
    auto host = std::make_shared<SoftwarePlaybackHost>(hostEnvironment(scheduler()));
    host->onFirstHDR10PlusDetected = [self] {
        plat::DispatchQueue::main().async([self] {
            if (self) self->handleHDR10PlusDetected();
        });
    };
    host->onLiveEdge = [self](double edge) {
        if (self) self->publishLiveWindow(edge);
    };
    m_backend = std::make_unique<SoftwareBackend>(host);
    auto& bag = m_backend->subscriptions;
    // Kept by the host until its load makes the audio output.
    if (m_desiredVolume) host->setVolume(*m_desiredVolume);
    m_playlistShiftSeconds = 0.0;
    m_liveShiftSeams.clear();
    bag += host->currentTime.sink([this, host](double t) {
        m_clock.currentTime = shownAtEndOr(t);
        m_clock.sourceTime = t;
        m_clock.bufferedPosition = std::max(t, host->bufferedSessionTime());
    });
    wireCommonHostSinks(host->duration, &host->isReady, host->failureMessage, host->didReachEnd, bag);

    const std::shared_ptr<Demuxer> demuxer = co_await demuxerForStart(request);
    if (m_loadGeneration != generation) {
        closeDemuxerDetached(demuxer);
        host->stop();
        checkLoadCurrent(generation);
    }
    co_await host->load(demuxer, request.startPosition, request.audioStreamIndex, request.isLive,
                        request.dvrWindowSeconds);
    if (!self) {
        host->stop();
        throw plat::CancellationError();
    }
    if (m_loadGeneration != generation) {
        // A newer load began meanwhile: this session never plays.
        host->stop();
        checkLoadCurrent(generation);
    }
}

} // namespace brisen
