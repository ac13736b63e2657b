/*
 * Chooses how a producer carries audio, trying stream copy, then a re-encoding AudioBridge, then
 * video only. Stream copy, and the bridge when a video config is saved, first ask
 * MP4SegmentMuxer::probeWriteHeader whether the mp4 muxer accepts the header. Each step then
 * writes its choice into the ProducerConstruction (savedAudioConfig, audioBridge,
 * audioPipelineDescription) before calling makeProducer; a step that fails returns nothing and the
 * next one runs. audioHLSCodecs is set only by the bridge and cleared only by the video-only step,
 * so stream copy leaves the caller's value as it was.
 */
#include "engine/Video/Producer/AudioRoute.h"

#include "engine/Audio/AudioBridge.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Video/Producer/HLSRemuxSessionError.h"
#include "engine/Video/Producer/ProducerConstruction.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <array>
#include <cctype>

namespace brisen {

namespace {

void routeLog(const std::string& line) { EngineLog::emit("[HLSRemuxSession] " + line, EngineLog::Category::session); }

// The bridge's encoder, as the log lines name it.
std::string bridgeCodecName(AudioBridgeMode mode) { return mode == AudioBridgeMode::lossless ? "FLAC" : "E-AC-3"; }

// What the route plays through a bridge, as the session describes it: an E-AC-3 bridge names the
// layout it encodes (a stereo source stays stereo; only a surround one is 5.1).
std::string bridgeDescription(const std::string& name, AudioBridgeMode mode, const AVChannelLayout& encoded)
{
    if (mode == AudioBridgeMode::lossless) return name + " → FLAC bridge";
    char layout[64] = {};
    // When describe fails, the channel count stands in, e.g. "DTS → EAC3 6-channel bridge"; the
    // lossless bridge never names a layout.
    if (av_channel_layout_describe(&encoded, layout, sizeof layout) < 0)
        return name + " → EAC3 " + std::to_string(encoded.nb_channels) + "-channel bridge";
    return name + " → EAC3 " + layout + " bridge";
}

constexpr std::array<int, 13> kAacSampleRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                              22050, 16000, 12000, 11025, 8000,  7350};

// The video description the muxer probe sees: the session's, without the Dolby Vision rewrite.
MP4SegmentMuxer::VideoConfig routeProbeVideoConfig(const HLSSegmentProducer::StreamConfig& saved)
{
    auto config = saved.muxerConfig();
    config.rewriteDoviConfigTo81 = false;
    return config;
}

} // namespace

bool AudioRoute::isAudioStream(const Demuxer& demuxer, int32_t index)
{
    const AVStream* stream = demuxer.stream(index);
    // True only for a non-negative index whose stream exists, has parameters and is of audio type.
    return index >= 0 && stream && stream->codecpar && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

bool AudioRoute::prepareAACForFMP4(AVCodecParameters* codecpar)
{
    // Only AAC without extradata is rebuilt; existing extradata is kept and false is returned, as
    // it is for rates outside the table or for channel counts with no configuration.
    if (!codecpar || codecpar->codec_id != AV_CODEC_ID_AAC || (codecpar->extradata && codecpar->extradata_size > 0))
        return false;
    const auto rate = std::find(kAacSampleRates.begin(), kAacSampleRates.end(), codecpar->sample_rate);
    if (rate == kAacSampleRates.end()) return false;
    const int frequencyIndex = int(rate - kAacSampleRates.begin());
    const int channels = codecpar->ch_layout.nb_channels;
    int channelConfig;
    // Channel configuration: an unknown count becomes 1, counts 1 to 6 keep their number, 8
    // becomes 7, and 7 or more than 8 are refused.
    if (channels <= 0)
        channelConfig = 1;
    else if (channels <= 6)
        channelConfig = channels;
    else if (channels == 8)
        channelConfig = 7;
    else
        return false;
    // The object type is the profile plus one for profiles 0 to 3, and 2 otherwise.
    const int objectType = codecpar->profile >= 0 && codecpar->profile <= 3 ? codecpar->profile + 1 : 2;

    av_freep(&codecpar->extradata);
    codecpar->extradata_size = 0;
    auto* asc = static_cast<uint8_t*>(av_mallocz(66));
    if (!asc) return false;
    // Packs a two-byte AudioSpecificConfig of 5 bits object type, 4 bits frequency index and 4
    // bits channel configuration. Example: 48000 Hz stereo with profile 1 gives object type 2 and
    // index 3, so the bytes are 2*8+1 = 17 and 1*128+2*8 = 144.
    asc[0] = uint8_t(objectType * 8 + frequencyIndex / 2);
    asc[1] = uint8_t((frequencyIndex % 2) * 128 + channelConfig * 8);
    codecpar->extradata = asc;
    codecpar->extradata_size = 2;
    // A zero tag lets the muxer pick its own rather than keep the source's.
    codecpar->codec_tag = 0;
    return true;
}

std::shared_ptr<HLSSegmentProducer>
AudioRoute::buildProducerWithAudioCascade(ProducerConstruction& session, bool preferBridge,
                                          const std::optional<HLSSegmentProducer::AudioConfig>& streamCopyAudio,
                                          int32_t sourceAudioStreamIndex, const AVStream* sourceAudioStream,
                                          std::optional<std::string>& audioHLSCodecs)
{
    bool atmos = false;
    std::string name = "audio";
    if (sourceAudioStream) {
        const AVCodecParameters* par = sourceAudioStream->codecpar;
        atmos = par->codec_id == AV_CODEC_ID_EAC3 && par->profile == 30;
        // The name is the FFmpeg codec name in upper case, e.g. "TRUEHD", and is used in logs and
        // in the pipeline description.
        if (const char* codecName = avcodec_get_name(par->codec_id)) {
            name = codecName;
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return char(std::toupper(c)); });
        }
    }
    // preferBridge skips stream copy entirely; copy is tried only when there is both a copy config
    // and a saved video config.
    if (preferBridge) {
        if (!sourceAudioStream) return videoOnly(session, audioHLSCodecs);
        if (atmos)
            routeLog("WARNING: Atmos source pre-routed to " + bridgeCodecName(session.audioBridgeMode) +
                     " bridge without stream-copy attempt — Atmos lost. "
                     "Investigate the codec compatibility table.");
    } else if (streamCopyAudio && session.savedVideoConfig) {
        if (auto producer = tryStreamCopy(session, *streamCopyAudio, sourceAudioStream, name, atmos)) return *producer;
    }
    // Without a source stream there is nothing to bridge, so a failed or skipped copy ends in
    // video only.
    if (!sourceAudioStream) return videoOnly(session, audioHLSCodecs);
    if (auto producer = tryBridge(session, sourceAudioStreamIndex, sourceAudioStream, name, audioHLSCodecs))
        return *producer;
    return videoOnly(session, audioHLSCodecs);
}

std::optional<std::shared_ptr<HLSSegmentProducer>>
AudioRoute::tryStreamCopy(ProducerConstruction& session, const HLSSegmentProducer::AudioConfig& copy,
                          const AVStream* source, const std::string& name, bool atmos)
{
    // The probe sees the video without the Dolby Vision rewrite, paired with the copied audio
    // parameters as they are.
    const int code =
        MP4SegmentMuxer::probeWriteHeader(routeProbeVideoConfig(*session.savedVideoConfig),
                                          MP4SegmentMuxer::AudioConfig{copy.codecpar->ptr(), copy.timeBase});
    if (code < 0) {
        if (atmos)
            routeLog(
                "WARNING: Atmos downgrade — EAC3+JOC stream-copy probe rejected by mp4 muxer (ret=" +
                std::to_string(code) +
                "). Falling back to " + bridgeCodecName(session.audioBridgeMode) +
                " bridge: bed channels stay lossless, but object metadata is lost. Source: " +
                std::to_string(source ? source->codecpar->profile : 0) +
                " profile, channels=" + std::to_string(source ? source->codecpar->ch_layout.nb_channels : 0) +
                ". If you see this in production, capture the source MKV — dec3 extradata reconstruction can "
                "recover Atmos.");
        else
            routeLog("audio stream-copy probe failed (ret=" + std::to_string(code) + "), retrying with " +
                     bridgeCodecName(session.audioBridgeMode) + " bridge");
        return std::nullopt;
    }
    // Set before makeProducer; if that throws, the value stays, but the cascade then either
    // overwrites it in tryBridge or clears it in videoOnly.
    session.savedAudioConfig = copy;
    try {
        auto producer = session.makeProducer(session.initialProducerBaseIndex, std::nullopt);
        if (atmos) {
            session.audioPipelineDescription = "Stream-copy (EAC3+JOC Atmos)";
            routeLog(
                "EAC3+JOC Atmos: stream-copy engaged; DD+/JOC bitstream preserved for the downstream renderer (HDMI "
                "passthrough / AirPods spatial; plain Bluetooth A2DP / LE downmixes natively)");
        } else {
            session.audioPipelineDescription = "Stream-copy (" + name + ")";
        }
        return producer;
    } catch (const std::exception& error) {
        routeLog("makeProducer failed after stream-copy probe succeeded (" + std::string(error.what()) +
                 "), retrying with " + bridgeCodecName(session.audioBridgeMode) + " bridge");
        return std::nullopt;
    }
}

std::optional<std::shared_ptr<HLSSegmentProducer>>
AudioRoute::tryBridge(ProducerConstruction& session, int32_t sourceAudioStreamIndex, const AVStream* source,
                      const std::string& name, std::optional<std::string>& audioHLSCodecs)
{
    // A negative source index yields no bridge, and the cascade then falls to video only.
    if (sourceAudioStreamIndex < 0) return std::nullopt;
    std::shared_ptr<AudioBridge> bridge;
    try {
        bridge = std::make_shared<AudioBridge>(source->codecpar, source->time_base, session.audioBridgeMode);
    } catch (const std::exception& error) {
        routeLog("AudioBridge init failed (" + std::string(error.what()) + "), falling back to video-only");
        return std::nullopt;
    }
    // The config gets its own copy of the encoder parameters, which is also held in
    // ownedCodecParams below.
    auto encoderParameters = OwnedCodecParameters::copying(bridge->encoderCodecpar().get());
    if (!encoderParameters) {
        bridge->close();
        return std::nullopt;
    }
    const bool lossless = session.audioBridgeMode == AudioBridgeMode::lossless;
    HLSSegmentProducer::AudioConfig config;
    config.codecpar = encoderParameters;
    config.timeBase = bridge->encoderTimeBase();
    config.sourceStreamIndex = sourceAudioStreamIndex;
    // Both timeBase and inputTimeBase take the encoder's time base; the source's own time base is
    // kept separately in sourceTimeBase.
    config.inputTimeBase = bridge->encoderTimeBase();
    config.sourceTimeBase = source->time_base;
    config.bridge = bridge;
    session.savedAudioConfig = config;
    session.audioBridge = bridge;
    session.ownedCodecParams.push_back(encoderParameters);
    // Without a saved video config the probe is skipped and counts as passed; a refusal throws, so
    // the catch below unwinds the bridge.
    try {
        // The muxer opens lazily in the pump; its header is tried here so a stream it refuses
        // falls back now rather than failing the run.
        const int code = session.savedVideoConfig
            ? MP4SegmentMuxer::probeWriteHeader(
                  routeProbeVideoConfig(*session.savedVideoConfig),
                  MP4SegmentMuxer::AudioConfig{config.codecpar->ptr(), config.inputTimeBase})
            : 0;
        if (code < 0) throw std::runtime_error("mp4 muxer refused the header (ret=" + std::to_string(code) + ")");
        auto producer = session.makeProducer(session.initialProducerBaseIndex, std::nullopt);
        session.audioPipelineDescription =
            bridgeDescription(name, session.audioBridgeMode, config.codecpar->ptr()->ch_layout);
        audioHLSCodecs = lossless ? "fLaC" : "ec-3";
        return producer;
    } catch (const std::exception& error) {
        routeLog(std::string(lossless ? "lossless" : "surroundCompat") + " bridge header write failed (" +
                 error.what() + "), falling back to video-only");
        // Undoes what was stored above and closes the bridge, so the video-only step starts from a
        // session with no audio.
        session.savedAudioConfig.reset();
        session.audioBridge.reset();
        bridge->close();
        return std::nullopt;
    }
}

std::shared_ptr<HLSSegmentProducer> AudioRoute::videoOnly(ProducerConstruction& session,
                                                          std::optional<std::string>& audioHLSCodecs)
{
    // A separate audio demuxer means audio is required, so giving up on audio fails the open
    // instead of playing silent video.
    if (session.sideAudioDemuxer)
        throw HLSRemuxSessionError::openFailed("demuxed-audio companion present but no audio pipeline could be built");
    // Clears every audio field that an earlier attempt set, so the producer is made without audio.
    audioHLSCodecs.reset();
    session.savedAudioConfig.reset();
    session.audioBridge.reset();
    session.audioPipelineDescription.reset();
    return session.makeProducer(session.initialProducerBaseIndex, std::nullopt);
}

} // namespace brisen
