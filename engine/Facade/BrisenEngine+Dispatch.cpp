// Backend dispatch: which backend plays the source, the start, and what is published once the
// backend runs.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineBackends.h"
#include "engine/Facade/BrisenEngineDispatchInput.h"

#include "engine/Audio/AudioPlaybackHost.h"
#include "engine/Decoder/HardwareDecodeSupport.h"
#include "engine/Demuxer/SourceProber.h"
#include "engine/Demuxer/TrackChooser.h"
#include "engine/IO/HLSIngest/HLSIngestError.h"
#include "engine/Native/SystemPlayerHost.h"
#include "engine/TransportControllable.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "engine/IO/LiveIngestSourceInfo.h"
#include "platform/Media/SystemPlayer.h"
#include "platform/Dispatch/CancelToken.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
}

#include <cstring>

namespace brisen {

namespace {

// Codecs the system player cannot decode: the engine decodes them itself.
bool isSoftwareCodec(int32_t codecID)
{
    switch (static_cast<AVCodecID>(codecID)) {
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_VC1:
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9: return true;
    case AV_CODEC_ID_AV1: return !HardwareDecodeSupport::canDecode(AV_CODEC_ID_AV1);
    default: return false;
    }
}

// A live source whose audio comes only from a companion reader: only the native session merges
// that audio in, so the software path would play its video silent.
bool audioOnlyInCompanion(const std::shared_ptr<IOReader>& reader, bool isLive, bool opened, int32_t mainAudioStream)
{
    const auto* live = dynamic_cast<const LiveIngestSourceInfo*>(reader.get());
    if (!isLive || !live || !live->companionAudioReader()) return false;
    return !opened || mainAudioStream < 0;
}

// The refusal of such a source on the software path, once its error state is published.
struct DemuxedAudioRefusal : std::exception {
    const char* what() const noexcept override { return "demuxed-audio live source refused"; }
};

// GStreamer's transport stream demuxer starts a recording's timeline at its first PCR, not at
// its first frame, and cannot seek past a wrap of its 33-bit timestamps; FFmpeg reads both.
bool isTransportStream(const Demuxer& demuxer)
{
    const AVFormatContext* context = demuxer.formatContext();
    return context && context->iformat && std::strcmp(context->iformat->name, "mpegts") == 0;
}

int32_t audioCodecOf(const Demuxer& demuxer, int32_t streamIndex)
{
    const AVStream* stream = streamIndex >= 0 ? demuxer.stream(streamIndex) : nullptr;
    return stream ? static_cast<int32_t>(stream->codecpar->codec_id) : 0;
}

} // namespace

QCoro::Task<std::optional<SourceProbe>> BrisenEngine::dispatchBackend(DispatchInput in)
{
    QPointer<BrisenEngine> self(this);
    try {
        co_await startBackend(in);
        if (!self) throw plat::CancellationError();
        if (m_backend && !m_backend->audioOnly()) applyPreferredSubtitleAfterStart(in);
    } catch (const DemuxedAudioRefusal&) {
        if (self) clearInFlightProbeDemuxer(in.demuxer);
        throw HLSIngestError::demuxedAudioNotSupported();
    } catch (const plat::CancellationError&) {
        if (self) {
            clearInFlightProbeDemuxer(in.demuxer);
            // A cancellation that reaches a load still current would leave it loading forever.
            if (m_loadGeneration == in.generation) publishLoadFailure("Failed to load: cancelled");
        }
        throw plat::CancellationError();
    } catch (const std::exception& e) {
        if (self) {
            clearInFlightProbeDemuxer(in.demuxer);
            if (m_loadGeneration == in.generation) publishLoadFailure(std::string("Failed to load: ") + e.what());
        }
        throw;
    }
    clearInFlightProbeDemuxer(in.demuxer);
    startSessionDiagnostics(m_playbackBackend.value() == PlaybackBackend::native ||
                            m_playbackBackend.value() == PlaybackBackend::software);
    co_return in.probe;
}

BrisenEngine::BackendKind BrisenEngine::chooseBackend(const DispatchInput& in)
{
    if (in.keepBackend) return *in.keepBackend;
    if (!in.openSucceeded) {
        if (in.options.audioOnly) return chooseAudioBackend(in, 0);
        log("probe failed; falling through to the native video path (HLSRemuxSession will reopen and "
            "discover the stream) rather than degrading to audio-only");
        return chooseVideoBackend(in);
    }
    if (in.videoStreamPresent && !in.options.audioOnly) return chooseVideoBackend(in);
    return chooseAudioBackend(in, audioCodecOf(*in.demuxer, in.bestAudioStream));
}

BrisenEngine::BackendKind BrisenEngine::chooseAudioBackend(const DispatchInput& in, int32_t audioCodecID)
{
    // FFmpeg reads an HLS playlist only by opening what it names, which no source of ours may:
    // the audio path would find no stream (or no source) and say something else.
    if (in.demuxer && in.demuxer->isHLSPlaylist())
        throw AudioPlaybackHost::HostError(AudioPlaybackHost::HostError::Kind::hlsPlaylist);
    const bool transportStream = in.demuxer && isTransportStream(*in.demuxer);
    const bool viaSystemPlayer =
        !m_isCustomSource && !transportStream && TrackChooser::systemPlayerCanDecodeAudio(audioCodecID);
    log("audio dispatch: codec=" + std::to_string(audioCodecID) + (transportStream ? " (MPEG-TS)" : "") + " -> " +
        (viaSystemPlayer ? "GStreamer" : "FFmpeg"));
    return viaSystemPlayer ? BackendKind::systemAudio : BackendKind::audio;
}

BrisenEngine::BackendKind BrisenEngine::chooseVideoBackend(const DispatchInput& in)
{
    const auto& options = in.options;
    const bool hdrPanel = options.suppressDisplayCriteria && options.panelIsInHDRMode;
    m_videoFormat = hdrPanel ? in.effectiveFormat : VideoFormat::sdr;

    bool software = isSoftwareCodec(in.videoCodecID);
    const auto provider = in.demuxer->avioProvider();
    if (!software && m_isCustomSource && provider && !provider->isSeekable() && !options.isLive) {
        log("custom source is forward-only, forcing software path");
        software = true;
    }
    if (!software && in.lengthless) {
        // The remux's live road reopens its source at the end of input, which would play a file
        // served without its size again from its start; the software path reads it once.
        log("source without a duration, forcing software path");
        software = true;
    }
    if (!software && forceSoftwarePathForTesting()) {
        log("TEST override: forcing software path");
        software = true;
    }
    log("dispatch: codec=" + std::to_string(in.videoCodecID) + " \u2192 " + (software ? "software" : "native"));
    if (!software) return BackendKind::native;
    if (audioOnlyInCompanion(m_customReader, options.isLive, in.openSucceeded, in.bestAudioStream)) {
        if (provider) provider->markClosed();
        closeDemuxerDetached(in.demuxer);
        log("demuxed-audio live source routed to the software path (codec=" + std::to_string(in.videoCodecID) +
            "); side-audio merge is native-only, failing fast");
        setState(PlaybackState::error("Demuxed-audio live source not supported on this codec path"));
        throw DemuxedAudioRefusal();
    }
    return BackendKind::software;
}

QCoro::Task<void> BrisenEngine::startBackend(const DispatchInput& in)
{
    QPointer<BrisenEngine> self(this);
    const BackendKind kind = chooseBackend(in);
    // Only a native start plays on the native host a native session left: every other drops it.
    if (kind != BackendKind::native) dropKeptNativeHost();
    try {
        co_await startChosenBackend(kind, in);
    } catch (const plat::CancellationError&) {
        throw; // a newer load or a stop owns the backend now
    } catch (...) {
        // A start that failed leaves no half-made backend behind: transport calls after it find
        // none. Only this start's own backend goes, never one a newer load made meanwhile.
        if (self && m_loadGeneration == in.generation) dropFailedBackend();
        throw;
    }
    if (!self) throw plat::CancellationError();
    finishBackendStart(in);
}

void BrisenEngine::dropFailedBackend()
{
    if (const std::unique_ptr<Backend> backend = std::move(m_backend)) backend->stop();
}

QCoro::Task<void> BrisenEngine::startChosenBackend(BackendKind kind, const DispatchInput& in)
{
    // Each request is named: g++ 12 destroys temporaries of a co_await expression twice, and each
    // holds a counted reference to the load's demuxer.
    switch (kind) {
    case BackendKind::native:
    case BackendKind::remoteHLS: {
        NativeStart request = nativeStartFor(in);
        co_await loadNative(std::move(request));
        break;
    }
    case BackendKind::software: {
        HostStart request = hostStartFor(in, in.chosenAudioIndex);
        co_await loadSoftware(std::move(request));
        break;
    }
    case BackendKind::audio: {
        HostStart request =
            hostStartFor(in, in.bestAudioStream >= 0 ? std::optional(in.bestAudioStream) : std::nullopt);
        request.isLive = false; // the audio host plays a live source as a plain stream
        co_await loadAudio(std::move(request));
        break;
    }
    case BackendKind::systemAudio: {
        // The system player opens the source itself; the load's demuxer closes off the main thread.
        if (in.openSucceeded) closeDemuxerDetached(in.demuxer);
        HostStart request = hostStartFor(in, std::nullopt);
        request.demuxer.reset();
        co_await loadAudioNative(std::move(request));
        break;
    }
    }
}

void BrisenEngine::finishBackendStart(const DispatchInput& in)
{
    checkLoadCurrent(in.generation);
    m_playbackBackend = m_backend->published();
    m_backend->publishDecoders(*this, in);
    presentCurrentLayer();
    // The view's owner may react to the new layer by stopping or loading anew.
    checkLoadCurrent(in.generation);
    if (auto* transport = m_backend->transport()) transport->play();
    setState(PlaybackState::playing());
}

void BrisenEngine::dropKeptNativeHost()
{
    if (!m_nativeHost) return;
    m_nativeHost->unloadCurrentItem(false);
    m_nativeHost.reset();
    m_currentSystemPlayer = nullptr;
}

// The system player picks its video decoder once the item loads, after the start: the label is
// none until then and follows the player's choice while this session is the one playing.
void BrisenEngine::followNativeVideoDecoder(int32_t videoCodecID, std::uint64_t generation)
{
    plat::SystemPlayer* player = m_currentSystemPlayer.value();
    const auto label = [player, videoCodecID]() -> std::optional<std::string> {
        if (!player || !player->videoDecoder()) return std::nullopt;
        const auto& decoder = *player->videoDecoder();
        return SourceProber::nativeVideoDecoderLabel(videoCodecID, decoder.element, decoder.hardware);
    };
    m_activeVideoDecoder = label();
    if (!player) return;
    QObject::disconnect(player, &plat::SystemPlayer::videoDecoderChanged, this, nullptr);
    QObject::connect(player, &plat::SystemPlayer::videoDecoderChanged, this, [this, player, generation, label] {
        if (m_loadGeneration != generation || m_currentSystemPlayer.value() != player ||
            m_playbackBackend.value() != PlaybackBackend::native)
            return;
        m_activeVideoDecoder = label();
    });
}

} // namespace brisen
