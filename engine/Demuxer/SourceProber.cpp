/*
 * Builds SourceProbe summaries of a media source and supplies the small classifiers and labels
 * used for it. probe opens a fresh Demuxer with the standard profile through openForProbe and
 * fills the summary with makeSourceProbe: codec, size, frame rate, HDR kind, Dolby Vision value,
 * tracks and metadata. It then closes the demuxer. makeSourceProbe relies on bestVideoStreamIndex,
 * detectVideoFormat, detectFrameRate and dvProfile, and the last three accept a null stream. The
 * decoder labels and codec-name checks are pure string work on FFmpeg codec ids and names.
 */
#include "engine/Demuxer/SourceProber.h"

#include "engine/Demuxer/SourceURL.h"
#include "engine/IO/CustomIOReaderBridge.h"
#include "engine/IO/FileIOReader.h"
#include "engine/Support/FrameRateSnap.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace brisen {

namespace {

std::string lowered(std::string_view text)
{
    std::string out(text);
    // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F; only ASCII
    // letters change.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string uppered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The byte of the Dolby Vision configuration record that holds the profile (after the major
// and minor version bytes), and the shortest record that has it.
constexpr size_t kDVProfileByte = 2;
constexpr size_t kDVRecordMinimum = 8;

bool isLiveScheme(const std::string& scheme)
{
    // A network scheme is one half of the live test in makeSourceProbe; file paths never pass it.
    return scheme == "http" || scheme == "https" || scheme == "udp" || scheme == "rtp" || scheme == "rtsp";
}

void openDiscOrReader(Demuxer& demuxer, const std::shared_ptr<IOReader>& reader,
                      const std::optional<std::string>& formatHint, const std::optional<std::string>& cacheKey)
{
    // The demuxer's current profile is passed back in, so a profile set beforehand holds;
    // openForProbe passes no cache key.
    demuxer.open(reader, formatHint, demuxer.openProfile(), false, std::nullopt, cacheKey);
}

} // namespace

int SourceProber::bestVideoStreamIndex(const Demuxer& demuxer)
{
    AVFormatContext* context = demuxer.formatContext();
    if (!context) return -1;
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // -1 covers both a missing format context and an index at or beyond nb_streams.
    return index >= 0 && static_cast<unsigned>(index) < context->nb_streams ? index : -1;
}

SourceProbe SourceProber::makeSourceProbe(const Demuxer& demuxer, const std::string& displayURL)
{
    SourceProbe probe;
    probe.url = displayURL;
    const AVFormatContext* context = demuxer.formatContext();
    // The container duration is in AV_TIME_BASE microseconds. Requiring at least 1 keeps zero and
    // AV_NOPTS_VALUE (negative) out; 5400000000 gives 5400 seconds.
    if (context && context->duration >= 1) probe.durationSeconds = static_cast<double>(context->duration) / 1e6;
    if (const AVStream* video = demuxer.stream(bestVideoStreamIndex(demuxer))) {
        const AVCodecParameters* codecpar = video->codecpar;
        probe.videoFormat = detectVideoFormat(video);
        probe.videoCodecID = codecpar->codec_id;
        if (codecpar->codec_id != AV_CODEC_ID_NONE)
            if (const char* name = avcodec_get_name(codecpar->codec_id)) probe.videoCodecName = name;
        probe.videoWidth = codecpar->width;
        probe.videoHeight = codecpar->height;
        // Only a detected rate is snapped, and whatever snapFrameRate returns is stored.
        if (const auto rate = detectFrameRate(video)) probe.videoFrameRate = snapFrameRate(*rate);
        probe.dvProfile = dvProfile(video);
    }
    // isDolbyVision mirrors videoFormat, so it stays false when there is no video stream.
    probe.isDolbyVision = probe.videoFormat == VideoFormat::dolbyVision;
    probe.audioTracks = demuxer.audioTrackInfos();
    probe.subtitleTracks = demuxer.subtitleTrackInfos();
    probe.metadata = demuxer.mediaMetadata();
    // Live needs both a duration not above 0 and a network scheme. An HTTP stream with no duration
    // is live; an HTTP file with a duration is not, and neither is a local file without one.
    probe.isLive = probe.durationSeconds <= 0 && isLiveScheme(SourceURL(displayURL).scheme());
    return probe;
}

VideoFormat SourceProber::detectVideoFormat(const AVStream* stream)
{
    if (!stream || !stream->codecpar) return VideoFormat::sdr;
    // Dolby Vision configuration side data is checked before the transfer function, so a stream
    // with it and a PQ transfer is reported as dolbyVision, not hdr10.
    for (int i = 0; i < stream->nb_side_data; ++i)
        if (stream->side_data[i].type == AV_PKT_DATA_DOVI_CONF) return VideoFormat::dolbyVision;
    switch (stream->codecpar->color_trc) {
    case AVCOL_TRC_SMPTE2084: return VideoFormat::hdr10;
    case AVCOL_TRC_ARIB_STD_B67: return VideoFormat::hlg;
    default: return VideoFormat::sdr;
    }
}

std::optional<double> SourceProber::detectFrameRate(const AVStream* stream)
{
    if (!stream) return std::nullopt;
    // avg_frame_rate is tried first, and r_frame_rate only when avg has a part not above 0. A rate
    // of 24000/1001 gives about 23.976.
    for (const AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate})
        if (rate.num > 0 && rate.den > 0) return static_cast<double>(rate.num) / rate.den;
    return std::nullopt;
}

std::optional<int> SourceProber::dvProfile(const AVStream* stream)
{
    if (!stream) return std::nullopt;
    for (int i = 0; i < stream->nb_side_data; ++i) {
        const AVPacketSideData& entry = stream->side_data[i];
        // The entry must hold at least kDVRecordMinimum bytes before the byte at kDVProfileByte is
        // read, and that byte's raw value is returned.
        if (entry.type == AV_PKT_DATA_DOVI_CONF && entry.data && entry.size >= kDVRecordMinimum)
            return entry.data[kDVProfileByte];
    }
    return std::nullopt;
}

std::optional<double> SourceProber::snapFrameRate(double fps) { return FrameRateSnap::snap(fps); }

void SourceProber::openForProbe(Demuxer& demuxer, const MediaSource& source, const LoadOptions& options)
{
    // Custom readers bring their own format hint and skip URL parsing; options are not read on
    // this path.
    if (const auto* custom = source.asCustom()) {
        openDiscOrReader(demuxer, custom->reader, custom->formatHint, std::nullopt);
        return;
    }
    const std::string& url = source.asUrl()->url;
    const SourceURL parsed(url);
    if (parsed.isHTTP()) {
        // Only HTTP sources use options, and only their httpHeaders.
        demuxer.openHTTP(url, options.httpHeaders, false, std::nullopt);
        return;
    }
    // Local files go through disc recognition first; Demuxer::open does exactly that.
    demuxer.open(url, {}, false, std::nullopt);
}

SourceProbe SourceProber::probe(const MediaSource& source, const LoadOptions& options)
{
    Demuxer demuxer;
    // Each probe uses the standard profile on its own demuxer.
    demuxer.setOpenProfile(DemuxerOpenProfile::standard());
    openForProbe(demuxer, source, options);
    SourceProbe result = makeSourceProbe(demuxer, source.displayURL());
    demuxer.close();
    return result;
}

SourceProbe SourceProber::probe(const std::string& url, const LoadOptions& options)
{
    return probe(MediaSource::url(url), options);
}

std::optional<std::string> SourceProber::videoDecoderLabel(int32_t codecID, bool isSoftware)
{
    if (codecID == AV_CODEC_ID_NONE) return std::nullopt;
    const char* name = avcodec_get_name(static_cast<AVCodecID>(codecID));
    const std::string codec = name ? uppered(name) : "video";
    // Labels use the codec's upper-cased FFmpeg name: software H.264 gives "libavcodec H264 (SW)",
    // software AV1 "dav1d AV1 (SW)" and hardware HEVC "VAAPI HEVC (HW)".
    if (!isSoftware) return "VAAPI " + codec + " (HW)";
    if (codecID == AV_CODEC_ID_AV1) return "dav1d " + codec + " (SW)";
    return "libavcodec " + codec + " (SW)";
}

std::optional<std::string> SourceProber::nativeVideoDecoderLabel(int32_t codecID, const std::string& element,
                                                                 bool hardware)
{
    if (codecID == AV_CODEC_ID_NONE) return std::nullopt;
    const char* name = avcodec_get_name(static_cast<AVCodecID>(codecID));
    // element comes first, then the upper-cased codec name or "video", then the hardware mark;
    // element "dec" with H.264 in hardware gives "dec H264 (HW)".
    return element + " " + (name ? uppered(name) : std::string("video")) + (hardware ? " (HW)" : " (SW)");
}

std::optional<std::string> SourceProber::softwareAudioDecoderLabel(const std::vector<TrackInfo>& audioTracks,
                                                                   int32_t activeIndex)
{
    if (activeIndex < 0) return std::nullopt;
    // The first track whose id equals activeIndex names the codec, so "aac" gives "libavcodec AAC
    // → Qt Multimedia"; with no match there is no label.
    for (const TrackInfo& track : audioTracks)
        if (track.id == activeIndex) return "libavcodec " + uppered(track.codec) + " \u2192 Qt Multimedia";
    return std::nullopt;
}

bool SourceProber::isBitmapSubtitleCodec(std::string_view codecName)
{
    const std::string name = lowered(codecName);
    // This is a case-insensitive substring match, so "hdmv_pgs_subtitle" and "dvd_subtitle" both
    // count.
    for (const char* part : {"pgs", "hdmv", "dvb_sub", "dvbsub", "dvd_sub", "dvdsub", "vobsub", "xsub"})
        if (name.find(part) != std::string::npos) return true;
    return false;
}

bool SourceProber::isEmbeddedClosedCaptionCodec(std::string_view codecName)
{
    // Unlike the bitmap check, the whole name must match, with case ignored.
    const std::string name = lowered(codecName);
    // Track lists name a stream by its decoder, and FFmpeg's decoder of eia_608 is "cc_dec".
    return name == "eia_608" || name == "eia_708" || name == "cea708" || name == "cea_708" || name == "cc_dec";
}

} // namespace brisen
