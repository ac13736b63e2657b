// The audio-only backend starts: the engine's own audio host over the load's demuxer (or one
// opened here), and the system player's audio host, which one facade keeps for its whole life.
#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineBackends.h"

#include "engine/Audio/AudioSystemPlayerHost.h"
#include "engine/Audio/AudioPlaybackHost.h"
#include "engine/Audio/PlaybackHostEnvironment.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/WorkerPool.h"

#include <QPointer>

namespace brisen {

// Each load makes a fresh software audio host on the engine's scheduler and installs it as the
// backend before anything is awaited. The generation is captured so that a newer load started
// during either await can be detected.
QCoro::Task<void> BrisenEngine::loadAudio(HostStart request)
{
    QPointer<BrisenEngine> self(this);
    const std::uint64_t generation = request.generation;
    PlaybackHostEnvironment environment = PlaybackHostEnvironment::standard();
    environment.scheduler = &scheduler();
    auto host = std::make_shared<AudioPlaybackHost>(std::move(environment));
    m_backend = std::make_unique<AudioBackend>(host);
    auto& bag = m_backend->subscriptions;
    // Kept by the host until its load makes the audio output.
    if (m_desiredVolume) host->setVolume(*m_desiredVolume);
    m_playlistShiftSeconds = 0.0;
    m_liveShiftSeams.clear();
    // This host reports one time, which stands for the current, source and buffered positions
    // alike.
    bag += host->currentTime.sink([this](double t) {
        m_clock.currentTime = t;
        m_clock.sourceTime = t;
        m_clock.bufferedPosition = t;
    });
    wireCommonHostSinks(host->duration, &host->isReady, host->failureMessage, host->didReachEnd, bag);

    const std::shared_ptr<Demuxer> demuxer = co_await demuxerForStart(request);
    // When superseded, the demuxer is closed off-thread and the host stopped before
    // checkLoadCurrent, so nothing keeps running if the load ends there.
    if (m_loadGeneration != generation) {
        closeDemuxerDetached(demuxer);
        host->stop();
        checkLoadCurrent(generation);
    }
    co_await host->load(demuxer, request.startPosition, request.audioStreamIndex);
    // The QPointer is null once the engine is destroyed during the await. The host is stopped and
    // the load ends as cancelled without touching members.
    if (!self) {
        host->stop();
        throw plat::CancellationError();
    }
    if (m_loadGeneration != generation) {
        host->stop();
        checkLoadCurrent(generation);
    }
}

// One system-player host is made lazily, from the environment's factory if set, and reused across
// loads. The backend wrapper is new each time.
QCoro::Task<void> BrisenEngine::loadAudioNative(HostStart request)
{
    QPointer<BrisenEngine> self(this);
    const std::uint64_t generation = request.generation;
    if (!m_audioSystemPlayerHost)
        m_audioSystemPlayerHost = m_env.makeAudioSystemPlayerHost ? m_env.makeAudioSystemPlayerHost()
                                                                  : std::make_shared<AudioSystemPlayerHost>();
    auto host = m_audioSystemPlayerHost;
    if (m_desiredVolume) host->systemPlayer().setVolume(*m_desiredVolume);
    m_backend = std::make_unique<SystemAudioBackend>(host);
    auto& bag = m_backend->subscriptions;
    giveExternalMetadata(*host);
    m_playlistShiftSeconds = 0.0;
    m_liveShiftSeams.clear();
    // Unlike loadAudio, the buffered position is not updated from this host.
    bag += host->currentTime.sink([this](double t) {
        m_clock.currentTime = t;
        m_clock.sourceTime = t;
    });
    wireCommonHostSinks(host->duration, &host->isReady, host->failureMessage, host->didReachEnd, bag);
    // Checked before loading because nothing was awaited that could have ended this load.
    checkLoadCurrent(generation);
    co_await host->load(std::move(request.url), request.startPosition, std::move(request.httpHeaders));
    if (!self) throw plat::CancellationError();
    checkLoadCurrent(generation);
}

} // namespace brisen
