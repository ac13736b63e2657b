/*
 * Chooses and classifies a starting session's audio. run takes the session's demuxer, or a
 * companion from openCompanion when a live source lacks audio and a reader is given. It then picks
 * a stream: the best one, a live fallback or a valid override. classify marks that stream for the
 * bridge, leaves it for video-only, or builds a stream-copy AudioConfig. Along the way it writes
 * ProducerConstruction's companion, packed-audio, fallback-duration and owned-parameter fields.
 */
#include "engine/Video/Producer/SessionAudioSelection.h"

#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/IOReader.h"
#include "engine/Video/Producer/AudioCodecCompat.h"
#include "engine/Video/Producer/AudioRoute.h"
#include "engine/Video/Producer/HLSRemuxSessionError.h"
#include "engine/IO/LiveIngestSourceInfo.h"
#include "engine/Video/Producer/ProducerConstruction.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace brisen {

namespace {

void selectionLog(const std::string& line)
{
    EngineLog::emit("[HLSRemuxSession] " + line, EngineLog::Category::session);
}

int selectionBestAudio(const Demuxer& demuxer)
{
    AVFormatContext* context = demuxer.formatContext();
    // Callers treat any negative result, including the one for a missing context, as no audio.
    return context ? av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
}

std::string selectionCompatName(AudioCodecCompat compat)
{
    // Indexed by the enum's value, so entries must follow AudioCodecCompat's enumerator order.
    static const char* names[] = {"aac",    "ac3", "eac3",   "flac", "alac", "mp3",     "opus",
                                  "truehd", "dts", "vorbis", "pcm",  "mp2",  "aacLatm", "unsupported"};
    return names[int(compat)];
}

bool selectionIsBridgeGroup(AudioCodecCompat compat)
{
    // Relies on enumerator order: every value declared from mp3 through aacLatm needs the bridge.
    return compat >= AudioCodecCompat::mp3 && compat <= AudioCodecCompat::aacLatm;
}

DemuxerOpenProfile selectionCompanionProfile()
{
    DemuxerOpenProfile profile;
    profile.probesize = 52428800;
    profile.maxAnalyzeDuration = 60000000;
    profile.avioPrefetch = true;
    profile.avioChunkSize = 4194304;
    profile.avioRequestTimeout = 35.0;
    profile.avioMaxRetries = 3;
    profile.skipStreamInfo = false;
    profile.boundedInitialFetch = std::nullopt;
    return profile;
}

} // namespace

int64_t SessionAudioSelection::audioFallbackDurationPts(const AVCodecParameters* par, AVRational tb)
{
    // An unusable rate or base returns 1 instead of dividing by zero.
    if (par->sample_rate <= 0 || tb.num <= 0 || tb.den <= 0) return 1;
    int64_t samples = par->frame_size;
    if (samples <= 0) {
        switch (par->codec_id) {
        case AV_CODEC_ID_MP3: samples = 1152; break;
        case AV_CODEC_ID_AC3:
        case AV_CODEC_ID_EAC3: samples = 1536; break;
        case AV_CODEC_ID_FLAC:
        case AV_CODEC_ID_ALAC: samples = 4096; break;
        default: samples = 1024; break;
        }
    }
    // Integer division truncates. Example: 1024 samples at 48 kHz in 1/90000 give 1024 × 90000 /
    // 48000 = 1920 ticks.
    return std::max<int64_t>(1, samples * tb.den / (int64_t(par->sample_rate) * tb.num));
}

int64_t SessionAudioSelection::packedFallbackDurationPts(const AVCodecParameters* par, AVRational tb)
{
    if (tb.num < 1 || tb.den < 1) return 1;
    const int64_t samples = par->frame_size > 0 ? par->frame_size : 1024;
    // Unlike audioFallbackDurationPts, a missing rate is assumed rather than returning 1, so the
    // step stays usable when a probe left the rate at 0.
    const int64_t rate = par->sample_rate > 0 ? par->sample_rate : 48000;
    return std::max<int64_t>(1, samples * tb.den / (rate * tb.num));
}

std::shared_ptr<Demuxer> SessionAudioSelection::openCompanion(ProducerConstruction& session,
                                                              const std::shared_ptr<IOReader>& reader)
{
    // Only a live ingest reader supplies a format hint and a packed-audio timestamp. Any other
    // reader opens as MPEG-TS and never takes the packed path.
    auto* ingest = dynamic_cast<LiveIngestSourceInfo*>(reader.get());
    std::optional<std::string> hint = "mpegts";
    if (ingest) {
        hint = ingest->resolveSegmentFormatHint();
        if (!hint)
            throw HLSRemuxSessionError::openFailed("demuxed-audio companion produced no classifiable first segment");
    }
    auto side = std::make_shared<Demuxer>();
    // A transport-stream companion carries the programme's clock: it is read on the main
    // source's timeline. (Packed audio carries none; its clock is made from the ID3 timestamp.)
    if (*hint != "aac") side->setTimelineStart(session.demuxer->timelineStart());
    try {
        // Any exception from the open is rethrown as openFailed carrying its message.
        side->open(reader, hint, selectionCompanionProfile(), true);
    } catch (const std::exception& error) {
        throw HLSRemuxSessionError::openFailed("demuxed-audio companion open failed (" + std::string(error.what()) +
                                              ")");
    }
    const int audio = selectionBestAudio(*side);
    if (audio < 0) {
        // The side demuxer is held only locally here, so it is closed before each throw.
        side->close();
        throw HLSRemuxSessionError::openFailed("demuxed-audio companion has no audio stream");
    }
    if (*hint == "aac") {
        const auto offset = ingest ? ingest->packedAudioTimestampOffset90k() : std::nullopt;
        if (!offset) {
            side->close();
            throw HLSRemuxSessionError::openFailed("packed-audio companion carries no program-clock timestamp");
        }
        // The ID3 offset is on a 90 kHz clock and the timeline start in microseconds. Example:
        // 1000000 µs becomes 90000, an offset of 180000 leaves 90000, and that is 48000 ticks in
        // 1/48000.
        const int64_t start = av_rescale_q(session.demuxer->timelineStart(), AV_TIME_BASE_Q, AVRational{1, 90000});
        session.packedSideAudioStartPts =
            av_rescale_q(*offset - start, AVRational{1, 90000}, side->stream(audio)->time_base);
    }
    {
        // Only this component is written under restartLock, since the lock guards the components
        // producers use.
        std::lock_guard guard(session.restartLock);
        session.sideAudioDemuxer = side;
    }
    session.companionAudioTracks = side->audioTrackInfos();
    selectionLog("demuxed-audio companion opened: format=" + *hint +
                 " side demuxer audioStreamIndex=" + std::to_string(audio) +
                 (session.packedSideAudioStartPts
                      ? " packedStartPts=" + std::to_string(*session.packedSideAudioStartPts) + " (side TB)"
                      : ""));
    return side;
}

SessionAudioSelection::Result SessionAudioSelection::run(ProducerConstruction& session,
                                                         const std::shared_ptr<IOReader>& companionAudioReader,
                                                         std::optional<int32_t> audioSourceStreamIndexOverride)
{
    Result result;
    result.audioSourceDemuxer = session.demuxer;
    // The main demuxer supplies audio unless the session is live, it has no best audio and a
    // companion reader is given.
    if (session.isLiveSession && selectionBestAudio(*session.demuxer) < 0 && companionAudioReader)
        result.audioSourceDemuxer = openCompanion(session, companionAudioReader);
    Demuxer& source = *result.audioSourceDemuxer;

    int32_t a = selectionBestAudio(source);
    // A live probe can leave an audio stream without usable parameters, so the first audio-type
    // stream is taken instead.
    if (session.isLiveSession && a < 0 && source.firstAudioStreamIndexByType() >= 0) {
        a = source.firstAudioStreamIndexByType();
        selectionLog(
            "audio: av_find_best_stream found no usable audio (live probe left empty codecpar?); falling back to first "
            "audio-type stream " +
            std::to_string(a));
    }
    if (audioSourceStreamIndexOverride) {
        // An invalid override leaves the automatic pick, possibly -1, in place.
        if (AudioRoute::isAudioStream(source, *audioSourceStreamIndexOverride)) {
            selectionLog(
                "audio: override accepted, sourceStreamIndex=" + std::to_string(*audioSourceStreamIndexOverride) +
                " (auto would have picked " + std::to_string(a) + ")");
            a = *audioSourceStreamIndexOverride;
        } else {
            selectionLog("audio: override sourceStreamIndex=" + std::to_string(*audioSourceStreamIndexOverride) +
                         " invalid (not an audio stream), falling back to auto=" + std::to_string(a));
        }
    }
    result.streamIndex = a;
    // Without a stream, streamIndex stays negative, preferBridge false and streamCopy unset.
    AVStream* stream = a >= 0 ? source.stream(a) : nullptr;
    if (stream) classify(session, result, stream);
    // packedSideAudioStartPts is set on openCompanion's packed path, which ties this step to a
    // packed companion.
    if (session.packedSideAudioStartPts && stream)
        session.packedSideAudioFallbackDurationPts = packedFallbackDurationPts(stream->codecpar, stream->time_base);
    return result;
}

void SessionAudioSelection::classify(ProducerConstruction& session, Result& result, AVStream* stream)
{
    AVCodecParameters* par = stream->codecpar;
    // Defaults go into the demuxer's own parameters before the compat lookup and the copy, so both
    // see them.
    if (par->codec_id == AV_CODEC_ID_AAC && session.isLiveSession && par->sample_rate == 0) {
        par->sample_rate = 48000;
        if (par->ch_layout.nb_channels <= 0) av_channel_layout_default(&par->ch_layout, 2);
        if (par->profile < 0) par->profile = 1;
        selectionLog(
            "audio: AAC stream had no codec parameters from the live probe; assuming 48 kHz stereo AAC-LC (Jellyfin "
            "live transcode default)");
    }
    const AudioCodecCompat compat = AudioCodecCompatTable::from(par->codec_id);
    if (compat == AudioCodecCompat::aac && (!par->extradata || par->extradata_size <= 0) &&
        (par->profile == 4 || par->profile == 28 || par->frame_size == 2048)) {
        selectionLog("audio: HE-AAC (profile=" + std::to_string(par->profile) + " frameSize=" +
                     std::to_string(par->frame_size) + "), ADTS stream-copy would mis-signal SBR, bridging instead");
        result.preferBridge = true;
        return;
    }
    if (selectionIsBridgeGroup(compat)) {
        selectionLog("audio: codec=" + selectionCompatName(compat) + " (bridge required), decoding + " +
                     (session.audioBridgeMode == AudioBridgeMode::lossless ? "FLAC" : "E-AC-3") + " re-encode");
        result.preferBridge = true;
        return;
    }
    if (compat == AudioCodecCompat::unsupported) {
        selectionLog("audio: codec id=" + std::to_string(int(par->codec_id)) + " unsupported, video-only");
        return;
    }
    // Runs before the copy, so any change it makes to par reaches the copy; it returns whether
    // ADTS must be stripped.
    const bool strip = AudioRoute::prepareAACForFMP4(par);
    if (strip)
        selectionLog(
            "audio: AAC/ADTS from TS — synthesised ASC + stripping ADTS for fMP4 stream-copy (no FLAC bridge)");
    // The config points at this copy, not the demuxer's parameters; ownedCodecParams keeps a
    // reference to it for the session.
    auto copy = OwnedCodecParameters::copying(par);
    if (!copy) throw HLSRemuxSessionError::openFailed("audio codecpar copy failed");
    session.ownedCodecParams.push_back(copy);
    HLSSegmentProducer::AudioConfig config;
    config.codecpar = copy;
    config.timeBase = config.inputTimeBase = config.sourceTimeBase = stream->time_base;
    config.sourceStreamIndex = stream->index;
    config.stripAacAdts = strip;
    result.streamCopy = config;
    result.hlsCodecs = AudioCodecCompatTable::hlsCodecsString(compat);
    // Written only on the stream-copy path; a bridge or unsupported codec leaves the value
    // unchanged.
    session.audioFallbackDurationPts = audioFallbackDurationPts(par, stream->time_base);
    selectionLog("audio: codec=" + selectionCompatName(compat) + " → stream-copy as `" + result.hlsCodecs.value_or("") +
                 "` " + (compat == AudioCodecCompat::eac3 && par->profile == 30 ? "[JOC=Atmos] " : "") +
                 "(fallback duration=" + std::to_string(session.audioFallbackDurationPts) + " in audioTb " +
                 std::to_string(stream->time_base.num) + "/" + std::to_string(stream->time_base.den) + ")");
}

} // namespace brisen
