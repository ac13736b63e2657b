/*
 * Decodes one subtitle packet into timed cues. decode calls decodeWithFixups, which inflates a
 * zlib or gzip payload or strips a PGS file header before decodeOnce hands the bytes to
 * avcodec_decode_subtitle2; a PGS packet that still yields nothing is decoded again with an end
 * segment. bodiesOf turns the AVSubtitle into text and bitmap bodies, and assemble stamps times,
 * numbers cues from nextCueID_ and drops repeats through seenKeys_. Decoded owns each AVSubtitle
 * and frees it only while got is set.
 */
#include "engine/Decoder/EmbeddedSubtitleDecoder.h"

#include "engine/Decoder/SubtitlePayloadInflater.h"
#include "engine/Subtitles/Cues/ASSScriptBuilder.h"
#include "engine/Subtitles/Cues/SubtitleRectText.h"
#include "engine/Subtitles/Cues/UnicodeTrim.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace brisen {

namespace {

constexpr int kPadding = AV_INPUT_BUFFER_PADDING_SIZE;
constexpr std::size_t kPGSHeaderBytes = 10;

struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using OwnedPacket = std::unique_ptr<AVPacket, PacketFree>;

bool isASSCodec(int id) { return id == AV_CODEC_ID_ASS || id == AV_CODEC_ID_SSA; }

// Packet data needs AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes after its end; a 5-byte payload
// becomes a vector of 5 plus that many bytes.
std::vector<uint8_t> padded(const uint8_t* data, std::size_t size)
{
    std::vector<uint8_t> out(size + kPadding, 0);
    if (size > 0) std::memcpy(out.data(), data, size);
    return out;
}

std::string rectText(const QRectF& r)
{
    return shortestDecimal(r.x()) + "," + shortestDecimal(r.y()) + "," + shortestDecimal(r.width()) + "," +
        shortestDecimal(r.height());
}

} // namespace

// One decode attempt: FFmpeg's return code, and the subtitle when one came out.
struct EmbeddedSubtitleDecoder::Decoded {
    int rc = 0;
    bool got = false;
    AVSubtitle subtitle{};

    Decoded() = default;
    // Moving hands over the duty to free: the source's got is cleared, so only one object calls
    // avsubtitle_free on the rect pointers both share.
    Decoded(Decoded&& other) noexcept
        : rc(other.rc)
        , got(std::exchange(other.got, false))
        , subtitle(other.subtitle)
    {
    }
    Decoded& operator=(Decoded&& other) noexcept
    {
        if (this != &other) {
            // Frees whatever this object held before taking the other's subtitle.
            release();
            rc = other.rc;
            got = std::exchange(other.got, false);
            subtitle = other.subtitle;
        }
        return *this;
    }
    ~Decoded() { release(); }
    void release()
    {
        if (got) avsubtitle_free(&subtitle);
        got = false;
    }
};

EmbeddedSubtitleDecoder::~EmbeddedSubtitleDecoder() = default;

std::unique_ptr<EmbeddedSubtitleDecoder> EmbeddedSubtitleDecoder::make(AVStream* stream, int32_t sourceVideoWidth,
                                                                       int32_t sourceVideoHeight,
                                                                       bool preserveASSMarkup, Limits limits)
{
    if (!stream || !stream->codecpar) return nullptr;
    auto decoder = make(stream->codecpar, sourceVideoWidth, sourceVideoHeight, preserveASSMarkup, limits);
    // Reached only when a decoder opened, so a failed make leaves the stream's discard level as it
    // was.
    if (decoder) stream->discard = AVDISCARD_NONE;
    return decoder;
}

std::unique_ptr<EmbeddedSubtitleDecoder> EmbeddedSubtitleDecoder::make(const AVCodecParameters* parameters,
                                                                       int32_t sourceVideoWidth,
                                                                       int32_t sourceVideoHeight,
                                                                       bool preserveASSMarkup, Limits limits)
{
    if (!parameters || parameters->codec_type != AVMEDIA_TYPE_SUBTITLE) return nullptr;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) return nullptr;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), parameters) < 0) return nullptr;
    // Bitmap decoders need a canvas size; an undeclared one is taken from the video, which may
    // itself be 0.
    if (isBitmapCodec(parameters->codec_id)) {
        if (context->width == 0) context->width = sourceVideoWidth;
        if (context->height == 0) context->height = sourceVideoHeight;
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;

    std::unique_ptr<EmbeddedSubtitleDecoder> decoder(new EmbeddedSubtitleDecoder());
    decoder->codecContext_ = std::move(context);
    decoder->codecID_ = parameters->codec_id;
    decoder->sourceVideoWidth_ = sourceVideoWidth;
    decoder->sourceVideoHeight_ = sourceVideoHeight;
    decoder->preserveASSMarkup_ = preserveASSMarkup && isASSCodec(parameters->codec_id);
    decoder->limits_ = limits;
    return decoder;
}

bool EmbeddedSubtitleDecoder::isBitmapCodec(int codecID)
{
    return codecID == AV_CODEC_ID_DVD_SUBTITLE || codecID == AV_CODEC_ID_DVB_SUBTITLE || codecID == AV_CODEC_ID_XSUB ||
        codecID == AV_CODEC_ID_HDMV_PGS_SUBTITLE;
}

bool EmbeddedSubtitleDecoder::isPGS() const { return codecID_ == AV_CODEC_ID_HDMV_PGS_SUBTITLE; }

std::optional<EmbeddedSubtitleDecoder::SubtitleEvent> EmbeddedSubtitleDecoder::decode(const AVPacket* packet,
                                                                                      int timeBaseNum, int timeBaseDen)
{
    if (!codecContext_ || !packet) return std::nullopt;
    Decoded first = decodeWithFixups(packet);
    const int firstRC = first.rc;
    if (!first.got) {
        // A non-PGS packet, or a PGS packet under pgsFlushMinimumBytes (31 by default), that
        // yields nothing gives nothing.
        if (!isPGS() || packet->size < limits_.pgsFlushMinimumBytes) return std::nullopt;
        // The display set's end segment may never come: close the set ourselves.
        static const uint8_t endOfDisplaySet[] = {0x80, 0x00, 0x00};
        first = decodeOnce(packet, endOfDisplaySet, sizeof endOfDisplaySet);
    }
    // firstRC is the first attempt's code, so a negative first result drops the event even when
    // the end-segment retry produced a subtitle.
    if (!first.got || firstRC < 0) return std::nullopt;

    // Seconds per tick; with a 1/1000 time base, pts 90000 starts at 90 s. A non-positive part
    // gives 0, so packet times collapse to 0.
    const double tb = timeBaseDen > 0 && timeBaseNum > 0 ? double(timeBaseNum) / double(timeBaseDen) : 0.0;
    const double packetStart = packet->pts == AV_NOPTS_VALUE ? 0.0 : double(packet->pts) * tb;
    const double startOffset = double(first.subtitle.start_display_time) / 1000.0;
    double endOffset = limits_.defaultCueSeconds;
    // End is chosen in order: the decoder's end time, then the packet duration, else
    // defaultCueSeconds. At 1/1000 with pts 1000 and duration 2500, start is 1.0 s and end 3.5 s.
    if (first.subtitle.end_display_time != 0)
        endOffset = double(first.subtitle.end_display_time) / 1000.0;
    else if (packet->duration >= 1 || (isASSCodec(codecID_) && packet->duration == 0))
        endOffset = double(packet->duration) * tb; // an ASS event's length is exact, even when it is zero

    // bodiesOf copies the strings and images out, so the AVSubtitle can be freed before assemble
    // runs.
    auto bodies = bodiesOf(first.subtitle);
    first.release();
    return assemble(packetStart + startOffset, packetStart + endOffset, std::move(bodies));
}

EmbeddedSubtitleDecoder::Decoded EmbeddedSubtitleDecoder::decodeWithFixups(const AVPacket* packet)
{
    const uint8_t* data = packet->data;
    const auto size = packet->size > 0 ? static_cast<std::size_t>(packet->size) : 0;
    // Fewer than 3 bytes cannot hold any of the wrappers checked below, so the packet is decoded
    // as is.
    if (!data || size < 3) return decodeOnce(packet, nullptr, -1);

    const SubtitlePayloadInflater inflater(limits_.maxInflatedBytes, limits_.minInflateBuffer,
                                           limits_.inflateGrowthFactor);
    bool tryGzip = true;
    // A zlib-looking payload under 7 bytes skips the gzip check and falls through; a longer one
    // whose inflate fails still goes on to the gzip and PGS checks.
    if (SubtitlePayloadInflater::looksLikeZlib(data, size)) {
        if (size >= 7) {
            if (auto inflated = inflater.inflateZlibBody(data, size))
                return decodeOnce(packet, inflated->data(), static_cast<int>(inflated->size()));
        } else {
            tryGzip = false;
        }
    }
    // 19 bytes is a gzip member's 10-byte header, 8-byte trailer and at least one data byte.
    if (tryGzip && size >= 19 && data[0] == 0x1F && data[1] == 0x8B) {
        if (auto inflated = inflater.inflateGzipBlock(data, size))
            return decodeOnce(packet, inflated->data(), static_cast<int>(inflated->size()));
    }
    // Requires at least one byte past the 10-byte header, so the decoder never sees an empty
    // payload.
    if (isPGS() && size >= kPGSHeaderBytes + 1 && data[0] == 'P' && data[1] == 'G')
        return decodeOnce(packet, data + kPGSHeaderBytes, static_cast<int>(size - kPGSHeaderBytes));
    return decodeOnce(packet, nullptr, -1);
}

// Decodes the packet itself when `size` is negative, else a copy carrying `data`.
EmbeddedSubtitleDecoder::Decoded EmbeddedSubtitleDecoder::decodeOnce(const AVPacket* packet, const uint8_t* data,
                                                                     int size)
{
    Decoded out;
    int got = 0;
    if (size < 0) {
        // The decode call takes a non-const packet pointer; the caller's packet is passed on as it
        // is.
        out.rc = avcodec_decode_subtitle2(codecContext_.get(), &out.subtitle, &got, const_cast<AVPacket*>(packet));
    } else {
        OwnedPacket copy(av_packet_alloc());
        if (!copy) return out;
        // The copy's data points into this vector, which must outlive the decode call; the copy
        // has no buffer reference, so av_packet_free does not touch these bytes.
        auto bytes = padded(data, static_cast<std::size_t>(size));
        copy->data = bytes.data();
        copy->size = size;
        copy->pts = packet->pts;
        copy->dts = packet->dts;
        copy->duration = packet->duration;
        copy->stream_index = packet->stream_index;
        copy->flags = packet->flags;
        out.rc = avcodec_decode_subtitle2(codecContext_.get(), &out.subtitle, &got, copy.get());
    }
    out.got = got != 0;
    return out;
}

std::vector<SubtitleCue::Body> EmbeddedSubtitleDecoder::bodiesOf(const AVSubtitle& subtitle) const
{
    // The codec's own size wins; the video's size is the fallback for placing bitmaps.
    const int width = codecContext_->width > 0 ? codecContext_->width : sourceVideoWidth_;
    const int height = codecContext_->height > 0 ? codecContext_->height : sourceVideoHeight_;
    std::vector<SubtitleCue::Body> bodies;
    std::vector<std::string> lines;
    for (unsigned k = 0; k < subtitle.num_rects; ++k) {
        const AVSubtitleRect* rect = subtitle.rects ? subtitle.rects[k] : nullptr;
        if (!rect) continue;
        // Per rect the first usable form wins: a raw ASS line when markup is kept, trimmed text,
        // plain text from the ASS line, then a bitmap image.
        if (preserveASSMarkup_ && rect->ass && rect->ass[0] != '\0') {
            lines.emplace_back(rect->ass);
            continue;
        }
        if (rect->text) {
            auto trimmed = trimUnicodeWhitespace(rect->text);
            if (!trimmed.empty()) {
                lines.push_back(std::move(trimmed));
                continue;
            }
        }
        if (rect->ass) {
            if (auto plain = SubtitleRectText::plainText(rect->ass)) {
                lines.push_back(std::move(*plain));
                continue;
            }
        }
        if (auto image = imageForSubtitleRect(*rect, width, height, limits_.visibleAlpha)) bodies.emplace_back(*image);
    }
    std::string joined;
    // All text lines form one body, added after every image body.
    for (std::size_t i = 0; i < lines.size(); ++i) joined += (i > 0 ? "\n" : "") + lines[i];
    joined = trimUnicodeWhitespace(joined);
    if (!joined.empty()) bodies.emplace_back(std::move(joined));
    return bodies;
}

std::optional<EmbeddedSubtitleDecoder::SubtitleEvent>
EmbeddedSubtitleDecoder::assemble(double start, double end, std::vector<SubtitleCue::Body> bodies)
{
    // The negated test also rejects a NaN end or start.
    if (!(end > start)) return std::nullopt;
    // A PGS set with no bodies is still returned with no cues and skips the duplicate check.
    if (bodies.empty() && !isPGS()) return std::nullopt;
    if (!bodies.empty() && isDuplicate(start, end, bodies)) return std::nullopt;

    SubtitleEvent event;
    event.isPGS = isPGS();
    if (event.isPGS) event.pgsTrimAt = start;
    // IDs run on across packets: with nextCueID_ at 7 and two bodies, cues get 7 and 8 and the
    // next packet starts at 9.
    for (std::size_t i = 0; i < bodies.size(); ++i)
        event.cues.push_back(SubtitleCue{nextCueID_ + static_cast<int64_t>(i), start, end, std::move(bodies[i])});
    nextCueID_ += static_cast<int64_t>(bodies.size());
    return event;
}

bool EmbeddedSubtitleDecoder::isDuplicate(double start, double end, const std::vector<SubtitleCue::Body>& bodies)
{
    // The whole history is dropped at once past the bound, so any earlier event passes again
    // afterwards.
    if (seenKeys_.size() > limits_.maxSeenKeys) seenKeys_.clear();
    std::string parts;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // Bodies are separated by 0x1F; images are keyed by their size and placement only, not
        // their pixels.
        if (i > 0) parts += '\x1F';
        if (const auto* text = std::get_if<std::string>(&bodies[i])) {
            parts += "t:" + *text;
        } else {
            const auto& image = std::get<SubtitleImage>(bodies[i]);
            parts += "i:" + std::to_string(image.image.width()) + "x" + std::to_string(image.image.height()) + "@" +
                rectText(image.position);
        }
    }
    // insert reports false when the key was already present, which marks a duplicate.
    return !seenKeys_.insert(shortestDecimal(start) + "|" + shortestDecimal(end) + "|" + parts).second;
}

std::optional<SubtitleImage> EmbeddedSubtitleDecoder::imageForSubtitleRect(const AVSubtitleRect& rect, int width,
                                                                           int height, int visibleAlpha)
{
    const int w = rect.w;
    const int h = rect.h;
    // Requires a bitmap with both pixel and palette planes and rows at least w bytes wide.
    if (rect.type != SUBTITLE_BITMAP || !rect.data[0] || !rect.data[1] || w <= 0 || h <= 0 || rect.linesize[0] < w)
        return std::nullopt;
    // Palette entries are 32-bit ARGB in native order; indices past the palette count as
    // transparent rather than reading beyond it.
    const int colours = std::clamp(rect.nb_colors, 0, 256);
    auto entry = [&](uint8_t index) -> uint32_t {
        if (index >= colours) return 0;
        uint32_t argb = 0;
        std::memcpy(&argb, rect.data[1] + 4 * index, 4);
        return argb;
    };
    auto pixel = [&](int x, int y) { return rect.data[0][static_cast<std::size_t>(y) * rect.linesize[0] + x]; };

    // Bounding box of visible pixels; maxX stays -1 when no pixel reaches visibleAlpha.
    int minX = w, minY = h, maxX = -1, maxY = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (int(entry(pixel(x, y)) >> 24) >= visibleAlpha) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    if (maxX < 0) return std::nullopt;

    // Visible columns 3 through 10 give cw = 8.
    const int cw = maxX - minX + 1;
    const int ch = maxY - minY + 1;
    QImage image(cw, ch, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return std::nullopt;
    for (int y = 0; y < ch; ++y) {
        uchar* out = image.scanLine(y);
        for (int x = 0; x < cw; ++x) {
            const uint32_t argb = entry(pixel(minX + x, minY + y));
            const uint32_t a = argb >> 24;
            // Premultiplies with rounding and reorders ARGB into RGBA bytes: red 200 at alpha 128
            // gives (25600 + 127) / 255 = 100.
            out[4 * x + 0] = static_cast<uchar>((((argb >> 16) & 0xFF) * a + 127) / 255);
            out[4 * x + 1] = static_cast<uchar>((((argb >> 8) & 0xFF) * a + 127) / 255);
            out[4 * x + 2] = static_cast<uchar>(((argb & 0xFF) * a + 127) / 255);
            out[4 * x + 3] = static_cast<uchar>(a);
        }
    }
    // Without a picture size the image sits in a default lower band of the frame.
    QRectF position(0.1, 0.8, 0.8, 0.15);
    // Normalised placement: rect.x 100 plus minX 20 on a 1920-wide picture gives x = 0.0625.
    if (width > 0 && height > 0)
        position = QRectF(double(rect.x + minX) / width, double(rect.y + minY) / height, double(cw) / width,
                          double(ch) / height);
    return SubtitleImage{std::move(image), position};
}

} // namespace brisen
