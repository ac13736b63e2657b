// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineBackends.h"

#include "engine/Audio/AudioSystemPlayerHost.h"
#include "engine/Diagnostics/FFmpegLogBridge.h"
#include "engine/Native/SystemPlayerHost.h"
#include "engine/TransportControllable.h"
#include "engine/View/BrisenPlayerView.h"
#include "platform/Dispatch/WorkerPool.h"

#include <atomic>

namespace brisen {

namespace {

// FFmpeg's warning level: panic, fatal, error and warning lines reach the engine log.
constexpr int32_t kFFmpegLogLevel = 24;

std::atomic<bool>& forceSoftwareFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

PlaybackPhase derivePhase(const PlaybackState& state, bool isSeeking, ReaderNetworkPhase readerStall, bool isBuffering)
{
    switch (state.kind()) {
    case PlaybackState::Kind::idle: return PlaybackPhase::idle();
    case PlaybackState::Kind::loading: return PlaybackPhase::loading();
    case PlaybackState::Kind::ended: return PlaybackPhase::ended();
    case PlaybackState::Kind::error: return PlaybackPhase::error(state.errorMessage());
    default: break;
    }
    if (isSeeking) return PlaybackPhase::seeking();
    if (readerStall == ReaderNetworkPhase::reconnecting) return PlaybackPhase::stalled(true);
    if (isBuffering) return PlaybackPhase::rebuffering();
    return state.kind() == PlaybackState::Kind::paused ? PlaybackPhase::paused() : PlaybackPhase::playing();
}

} // namespace

BrisenEngine::BrisenEngine(QObject* parent)
    : BrisenEngine(Environment{}, parent)
{
}

BrisenEngine::BrisenEngine(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_scheduler(m_env.scheduler ? m_env.scheduler : &plat::Scheduler::system())
    , m_openPool(std::make_shared<plat::WorkerPool>("brisen.open", std::max(1, m_env.openThreads)))
    , m_closePool(std::make_shared<plat::WorkerPool>("brisen.close", 1))
{
    if (!m_env.makeNativeHost) m_env.makeNativeHost = [] { return std::make_unique<SystemPlayerHost>(); };
    initSubtitles();
    FFmpegLogBridge::install(kFFmpegLogLevel);
}

BrisenEngine::~BrisenEngine()
{
    // The owner is meant to stop first; stopping here keeps a forgotten session from leaking
    // its threads, sockets and segment folder.
    stop();
    m_nativeCancellables.clear();
    if (m_nativeHost) m_nativeHost->unloadCurrentItem(false);
    // A load waiting for its pool would go on only on a later turn of the event loop, which
    // may never come (the engine goes at shutdown): it goes on now, while the engine still
    // stands, finds its load superseded by the stop above and unwinds to its caller.
    m_openPool->abandonWaits();
}

// --- phase and seek signal -------------------------------------------------------------------

void BrisenEngine::setState(PlaybackState state)
{
    m_state = std::move(state);
    recomputePlaybackPhase();
}

void BrisenEngine::setBuffering(bool buffering)
{
    m_isBuffering = buffering;
    recomputePlaybackPhase();
}

void BrisenEngine::setReaderStall(ReaderNetworkPhase phase)
{
    m_readerStall = phase;
    recomputePlaybackPhase();
}

void BrisenEngine::recomputePlaybackPhase()
{
    const auto phase = derivePhase(m_state.value(), m_isSeeking.value(), m_readerStall, m_isBuffering.value());
    if (phase != m_playbackPhase.value()) m_playbackPhase = phase;
}

void BrisenEngine::recomputeSeekSignal(std::optional<double> target)
{
    const bool seeking = m_programmaticSeekInFlight || m_nativeScrubSeekInFlight;
    if (seeking != m_isSeeking.value()) {
        m_isSeeking = seeking;
        recomputePlaybackPhase();
    }
    if (!seeking)
        m_seekTarget = std::nullopt;
    else if (target)
        m_seekTarget = target;
}

// --- video view --------------------------------------------------------------------------------

void BrisenEngine::bind(BrisenPlayerView* view)
{
    if (!view) return;
    BrisenPlayerView* previous = m_boundView.data();
    if (previous && previous != view && previous->hostedLayer()) previous->setHostedLayer(nullptr);
    m_boundView = view;
    presentCurrentLayer();
}

void BrisenEngine::unbind(BrisenPlayerView* view)
{
    BrisenPlayerView* bound = m_boundView.data();
    if (!bound || bound != view) return;
    if (bound->hostedLayer()) bound->setHostedLayer(nullptr);
    m_boundView.clear();
}

plat::VideoSurface* BrisenEngine::activeHostLayer() const
{
    if (m_backend)
        if (auto* layer = m_backend->layer()) return layer;
    // A native host kept from the last native session still shows its picture.
    return m_nativeHost ? &m_nativeHost->playerLayer() : nullptr;
}

void BrisenEngine::presentCurrentLayer()
{
    BrisenPlayerView* view = m_boundView.data();
    if (!view) return;
    plat::VideoSurface* layer = activeHostLayer();
    if (!layer) return;
    // The stored gravity reaches the software layer here too, so a user's zoom survives a
    // software session.
    layer->setGravity(m_videoGravity);
    if (view->hostedLayer() == layer) return;
    view->setHostedLayer(layer);
}

void BrisenEngine::setVideoGravity(plat::VideoSurface::Gravity gravity)
{
    m_videoGravity = gravity;
    if (m_nativeHost) m_nativeHost->playerLayer().setGravity(gravity);
    if (auto* layer = m_backend ? m_backend->layer() : nullptr) layer->setGravity(gravity);
}

// --- derived values, statics ------------------------------------------------------------------

DisplayCapabilities BrisenEngine::displayCapabilities()
{
    // The system player has no HDR output path here, so nothing is reported as supported.
    return DisplayCapabilities{};
}

void BrisenEngine::setForceSoftwarePathForTesting(bool on) { forceSoftwareFlag().store(on); }

bool BrisenEngine::forceSoftwarePathForTesting() { return forceSoftwareFlag().load(); }

void BrisenEngine::setSourceThrottleKbpsForTesting(int kbps)
{
    Demuxer::setSourceThrottleKbpsForTesting(std::max(kbps, 0));
}

void BrisenEngine::setPendingRecoverySeekTargetForTesting(std::optional<double> target)
{
    if (target)
        setPendingRecoverySeek(*target, m_renderedPositionMirror->load());
    else
        clearPendingRecoverySeek();
}

TransportControllable* BrisenEngine::activeTransportHost() const
{
    if (m_backend)
        if (auto* host = m_backend->transport()) return host;
    return m_nativeHost.get();
}

void BrisenEngine::log(const std::string& line) const
{
    EngineLog::emit("[BrisenEngine] " + line, EngineLog::Category::engine);
}

} // namespace brisen
