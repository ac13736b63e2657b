#pragma once

#include "engine/Demuxer/Demuxer.h"
#include "engine/IO/MediaSource.h"
#include "engine/LoadOptions.h"
#include "engine/SourceProbe.h"
#include "engine/TrackInfo.h"
#include "engine/VideoFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct AVStream;

namespace brisen {

// What a source holds before a backend is chosen: the field rules that turn an opened Demuxer
// into a SourceProbe, the stream detectors behind them (dynamic range, Dolby Vision profile,
// frame rate), the stand-alone probe that opens, describes and closes a source, and the small
// codec vocabulary the load road shares (decoder labels, subtitle codec kinds).
//
// All pure or self-contained: the detectors, labels and predicates are safe from any thread;
// probe() blocks its caller for the whole open (network opens included).
class SourceProber {
public:
    // The best video stream FFmpeg finds, or -1.
    static int bestVideoStreamIndex(const Demuxer& demuxer);

    // Reads an opened demuxer (it stays open). Never fails: what is missing is 0, none, sdr or
    // an empty list. `displayURL` decides liveness: an http(s), udp, rtp or rtsp source
    // without a duration is live.
    static SourceProbe makeSourceProbe(const Demuxer& demuxer, const std::string& displayURL);

    // Dolby Vision when the stream carries a Dolby Vision configuration record (whatever it
    // holds), else by transfer: PQ is hdr10, HLG is hlg, anything else sdr. Never hdr10Plus:
    // that needs decoded frames.
    static VideoFormat detectVideoFormat(const AVStream* stream);
    // The average frame rate, else the base rate, when both terms are positive.
    static std::optional<double> detectFrameRate(const AVStream* stream);
    // The profile byte of the first Dolby Vision record of at least 8 bytes.
    static std::optional<int> dvProfile(const AVStream* stream);
    // A measured rate mapped onto the standard display rates (23.976 ... 60), or none.
    static std::optional<double> snapFrameRate(double fps);

    // Opens the source with the default profile (only options.httpHeaders is used, for URLs),
    // describes it and closes it. Throws what the open throws.
    static SourceProbe probe(const MediaSource& source, const LoadOptions& options);
    static SourceProbe probe(const std::string& url, const LoadOptions& options);
    // How the stand-alone probes open: disc images through their title, custom sources with
    // their format hint, http(s) through the HTTP reader, files by path.
    static void openForProbe(Demuxer& demuxer, const MediaSource& source, const LoadOptions& options);

    // "libavcodec VP9 (SW)", "dav1d AV1 (SW)", "VAAPI HEVC (HW)"; none for codec id 0.
    static std::optional<std::string> videoDecoderLabel(int32_t codecID, bool isSoftware);
    // The system player's decoder: "avdec_h264 H264 (SW)", "vah265dec HEVC (HW)" from the
    // GStreamer element it plugged; none for codec id 0.
    static std::optional<std::string> nativeVideoDecoderLabel(int32_t codecID, const std::string& element,
                                                              bool hardware);
    // "libavcodec AAC → Qt Multimedia" for the track whose id is `activeIndex`; none for a
    // negative index or one no track carries.
    static std::optional<std::string> softwareAudioDecoderLabel(const std::vector<TrackInfo>& audioTracks,
                                                                int32_t activeIndex);
    // PGS, DVB, DVD/VobSub and XSUB: pictures, not text. Case is ignored.
    static bool isBitmapSubtitleCodec(std::string_view codecName);
    // CEA-608/708 captions carried in the video: "eia_608", "eia_708", "cea708", "cea_708".
    static bool isEmbeddedClosedCaptionCodec(std::string_view codecName);

    SourceProber() = delete;
};

} // namespace brisen
