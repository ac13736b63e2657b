// The backends: how each drives its host, stops, and names its decoders.
#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineBackends.h"

#include "engine/Audio/AudioPlaybackHost.h"
#include "engine/Audio/AudioSystemPlayerHost.h"
#include "engine/Demuxer/SourceProber.h"
#include "engine/Native/SoftwarePlaybackHost.h"
#include "engine/Native/SystemPlayerHost.h"

namespace brisen {

// Yields the remux session only while the current backend is the system-player one, which serves
// both native and remote HLS; any other backend, or none, yields a null pointer.
const std::shared_ptr<HLSRemuxSession>& BrisenEngine::nativeSession() const
{
    // The null case needs a lasting object to return by reference, which a function-local static
    // gives; returning a local null pointer would dangle.
    static const std::shared_ptr<HLSRemuxSession> none;
    const auto* backend = dynamic_cast<const SystemPlayerBackend*>(m_backend.get());
    return backend ? backend->session : none;
}

// Same pattern as nativeSession: a host only while the software backend is current, otherwise
// null.
SoftwarePlaybackHost* BrisenEngine::softwareHost() const
{
    const auto* backend = dynamic_cast<const SoftwareBackend*>(m_backend.get());
    return backend ? backend->host.get() : nullptr;
}

// Folds the internal kind into the published backend: both system-player kinds publish as native,
// and both audio kinds as audio.
PlaybackBackend BrisenEngine::Backend::published() const
{
    switch (m_kind) {
    case Kind::native:
    case Kind::remoteHLS: return PlaybackBackend::native;
    case Kind::software: return PlaybackBackend::software;
    case Kind::audio:
    case Kind::systemAudio: return PlaybackBackend::audio;
    }
    // Reached only when m_kind holds a value outside the listed enumerators.
    return PlaybackBackend::none;
}

// --- system player (native, remote HLS) ----------------------------------------------------------

TransportControllable* BrisenEngine::SystemPlayerBackend::transport() const { return host; }

// Null without a host, whereas the software backend dereferences its host unconditionally.
plat::VideoSurface* BrisenEngine::SystemPlayerBackend::layer() const { return host ? &host->playerLayer() : nullptr; }

QCoro::Task<void> BrisenEngine::SystemPlayerBackend::seek(double seconds)
{
    // Without a host the seek completes at once and does nothing.
    if (host) co_await host->seek(seconds, std::nullopt);
}

void BrisenEngine::SystemPlayerBackend::stop()
{
    // The native host is the facade's: it unloads the item itself and keeps the host for the
    // next native load.
    if (session) session->stop();
}

// The video label follows the system player's decoder choice for this load's generation; the audio
// label comes from the session's audio pipeline and is empty without a session.
void BrisenEngine::SystemPlayerBackend::publishDecoders(BrisenEngine& engine, const DispatchInput& in)
{
    engine.followNativeVideoDecoder(in.videoCodecID, in.generation);
    engine.m_activeAudioDecoder = session ? session->audioPipelineDescription() : std::nullopt;
    engine.syncPublishedAudioStateFromNativeSession();
}

// --- software ------------------------------------------------------------------------------------

TransportControllable* BrisenEngine::SoftwareBackend::transport() const { return host.get(); }

plat::VideoSurface* BrisenEngine::SoftwareBackend::layer() const { return &host->displaySurface(); }

QCoro::Task<void> BrisenEngine::SoftwareBackend::seek(double seconds)
{
    // The copy keeps the shared host alive across the suspension, even if this backend and its
    // member are destroyed before the seek resumes.
    auto held = host;
    co_await held->seek(seconds);
}

void BrisenEngine::SoftwareBackend::stop()
{
    // The subscriptions are cleared before the host stops, so nothing the host signals while
    // stopping reaches this backend's handlers.
    subscriptions.clear();
    host->stop();
}

void BrisenEngine::SoftwareBackend::publishDecoders(BrisenEngine& engine, const DispatchInput& in)
{
    // Software labels come from the probe alone: video from the codec ID, audio from the track
    // list and the chosen best stream.
    engine.m_activeVideoDecoder = SourceProber::videoDecoderLabel(in.videoCodecID, true);
    engine.m_activeAudioDecoder = SourceProber::softwareAudioDecoderLabel(in.audioTracks, in.bestAudioStream);
}

// --- audio alone ---------------------------------------------------------------------------------

TransportControllable* BrisenEngine::AudioBackend::transport() const { return host.get(); }

QCoro::Task<void> BrisenEngine::AudioBackend::seek(double seconds)
{
    auto held = host;
    co_await held->seek(seconds);
}

void BrisenEngine::AudioBackend::stop()
{
    subscriptions.clear();
    host->stop();
}

void BrisenEngine::AudioBackend::publishDecoders(BrisenEngine& engine, const DispatchInput& in)
{
    // Audio-only playback publishes no video decoder and resets the format to SDR, so a previous
    // video's format is not left published.
    engine.m_activeVideoDecoder = std::nullopt;
    engine.m_activeAudioDecoder = SourceProber::softwareAudioDecoderLabel(in.audioTracks, in.bestAudioStream);
    engine.m_videoFormat = VideoFormat::sdr;
}

TransportControllable* BrisenEngine::SystemAudioBackend::transport() const { return host.get(); }

QCoro::Task<void> BrisenEngine::SystemAudioBackend::seek(double seconds)
{
    auto held = host;
    co_await held->seek(seconds);
}

void BrisenEngine::SystemAudioBackend::stop()
{
    subscriptions.clear();
    host->stop();
}

// The input is ignored: the system audio player always publishes "GStreamer" as its audio decoder,
// with no video decoder and an SDR format.
void BrisenEngine::SystemAudioBackend::publishDecoders(BrisenEngine& engine, const DispatchInput& /*in*/)
{
    engine.m_activeVideoDecoder = std::nullopt;
    engine.m_activeAudioDecoder = std::string("GStreamer");
    engine.m_videoFormat = VideoFormat::sdr;
}

} // namespace brisen
