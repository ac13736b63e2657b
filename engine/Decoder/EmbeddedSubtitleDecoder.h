#pragma once

#include "engine/Decoder/CodecHandles.h"
#include "engine/Subtitles/Cues/SubtitleCue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

struct AVCodecParameters;
struct AVPacket;
struct AVStream;
struct AVSubtitle;
struct AVSubtitleRect;

namespace brisen {

// Sizes and bounds of the subtitle packet decoder; the defaults are the production values.
struct EmbeddedSubtitleDecoderLimits {
    std::size_t maxSeenKeys = 4096;
    std::size_t maxInflatedBytes = 8 * 1024 * 1024;
    std::size_t minInflateBuffer = 4096;
    int inflateGrowthFactor = 8;
    // A palette entry with less alpha than this is invisible.
    int visibleAlpha = 8;
    // A PGS packet at least this long that shows nothing is flushed with an end segment.
    int pgsFlushMinimumBytes = 31;
    double defaultCueSeconds = 5.0;
};

// Turns the packets of one subtitle stream into cues: text (plain, or raw ASS event lines when
// markup is kept), and bitmap images (DVD, DVB, XSUB, PGS) cropped to their visible pixels,
// premultiplied and placed on the video picture in normalised coordinates.
//
// Payloads some containers carry are repaired first: a packet compressed whole as a zlib
// stream or a gzip member is inflated (bounded, at most 8 MiB), and a PGS packet still carrying
// the 10-byte "PG" header of a raw .sup file loses it. A PGS packet that yields no display set
// is decoded once more with a synthetic end-of-display-set segment, so a set whose end segment
// never arrives is still shown.
//
// The same event (same times and bodies) is returned once: after a seek, packets already seen
// are dropped until the key set passes its bound and is emptied.
//
// Not safe for concurrent use: each owner calls one decoder from one thread at a time.
class EmbeddedSubtitleDecoder {
public:
    // The cues one packet yields. A PGS display set that shows nothing comes back with no cues
    // and `pgsTrimAt` = its start, telling the consumer that earlier bitmap cues end there.
    struct SubtitleEvent {
        std::vector<SubtitleCue> cues;
        bool isPGS = false;
        std::optional<double> pgsTrimAt; // seconds; PGS only
    };

    using Limits = EmbeddedSubtitleDecoderLimits;

    // Null when the stream is not a subtitle stream or no decoder opens. Sets the stream's
    // discard level to none, so a demuxer that had discarded it delivers its packets again.
    // `sourceVideoWidth`/`Height` (0 when unknown) place bitmaps when the stream declares no
    // size. Markup is kept only for the "ssa" and "ass" codecs.
    static std::unique_ptr<EmbeddedSubtitleDecoder> make(AVStream* stream, int32_t sourceVideoWidth,
                                                         int32_t sourceVideoHeight, bool preserveASSMarkup,
                                                         Limits limits = {});
    // The same from bare codec parameters (a stream of another reader, fuzzing).
    static std::unique_ptr<EmbeddedSubtitleDecoder> make(const AVCodecParameters* parameters, int32_t sourceVideoWidth,
                                                         int32_t sourceVideoHeight, bool preserveASSMarkup,
                                                         Limits limits = {});

    ~EmbeddedSubtitleDecoder();
    EmbeddedSubtitleDecoder(const EmbeddedSubtitleDecoder&) = delete;
    EmbeddedSubtitleDecoder& operator=(const EmbeddedSubtitleDecoder&) = delete;

    // One packet of the stream (not consumed) with the stream's time base (both parts at
    // least 1). Nothing when the packet shows nothing, its end is not after its start, or the
    // same event was returned before.
    std::optional<SubtitleEvent> decode(const AVPacket* packet, int timeBaseNum, int timeBaseDen);

    int codecID() const { return codecID_; }
    bool isPGS() const;
    bool preservesASSMarkup() const { return preserveASSMarkup_; }

    // True for the bitmap codecs (dvd_subtitle, dvb_subtitle, xsub, hdmv_pgs_subtitle).
    static bool isBitmapCodec(int codecID);

    // A bitmap rectangle (palette-indexed, AVSubtitleRect layout) to a premultiplied image
    // cropped to its visible pixels, placed on a `width` x `height` picture; nothing for an
    // unusable or fully transparent rectangle.
    static std::optional<SubtitleImage> imageForSubtitleRect(const AVSubtitleRect& rect, int width, int height,
                                                             int visibleAlpha = 8);

private:
    EmbeddedSubtitleDecoder() = default;

    struct Decoded;
    Decoded decodeWithFixups(const AVPacket* packet);
    Decoded decodeOnce(const AVPacket* packet, const uint8_t* data, int size);
    std::vector<SubtitleCue::Body> bodiesOf(const AVSubtitle& subtitle) const;
    std::optional<SubtitleEvent> assemble(double start, double end, std::vector<SubtitleCue::Body> bodies);
    bool isDuplicate(double start, double end, const std::vector<SubtitleCue::Body>& bodies);

    CodecContextPtr codecContext_;
    int codecID_ = 0;
    int64_t nextCueID_ = 0;
    std::unordered_set<std::string> seenKeys_;
    int32_t sourceVideoWidth_ = 0;
    int32_t sourceVideoHeight_ = 0;
    bool preserveASSMarkup_ = false;
    Limits limits_{};
};

} // namespace brisen
