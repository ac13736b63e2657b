/*
 * Checks the embedded subtitle decoder against fixture files and hand-built packets. It covers
 * text cues, ASS markup, timing, repeat suppression, PGS, DVD and DVB bitmaps, compressed or
 * headered payloads, and single bitmap rectangles. Most tests read every packet of one subtitle
 * stream with readSubtitleStream, build a decoder from that stream with decoderFor, and feed the
 * packets in file order through decodeAll. Synthetic cases build packets with textPacket or
 * withPayload so only the bytes or times differ from a real packet, and use subripDecoder for a
 * decoder with no stream behind it. Each decode call passes the stream time base as separate
 * numerator and denominator.
 */
#include "engine/Decoder/EmbeddedSubtitleDecoder.h"
#include "engine/Demuxer/Demuxer.h"
#include "tests/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

using brisen::EmbeddedSubtitleDecoder;
using brisen::SubtitleCue;
using brisen::SubtitleImage;
using Event = EmbeddedSubtitleDecoder::SubtitleEvent;

namespace {

// Deleter so that cloned or allocated packets are released with av_packet_free when a Packet goes
// out of scope.
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// Everything a test needs from one subtitle stream. The demuxer is kept alive because decoderFor
// asks it for the stream again, and that stream belongs to its open file. packets holds owned
// clones in file order. timeBase stays 1/1 when no subtitle stream is found.
struct SubtitleStream {
    std::unique_ptr<brisen::Demuxer> demuxer;
    int index = -1;
    std::vector<Packet> packets;
    AVRational timeBase{1, 1};
};

// Opens a fixture and keeps every packet of its first subtitle stream.
SubtitleStream readSubtitleStream(const std::string& fixture, int nth = 0)
{
    SubtitleStream s;
    s.demuxer = std::make_unique<brisen::Demuxer>();
    s.demuxer->openLocal(vezl::test::mediaFixture(fixture).string());
    AVFormatContext* ctx = s.demuxer->formatContext();
    // nth counts down across subtitle streams only. So nth 1 picks the second subtitle stream even
    // when audio or video streams sit between them, and index stays -1 when there are fewer.
    for (unsigned k = 0; k < ctx->nb_streams; ++k)
        if (ctx->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE && nth-- == 0) {
            s.index = static_cast<int>(k);
            break;
        }
    // With no matching stream, nothing is read and packets stays empty.
    if (s.index < 0) return s;
    s.timeBase = ctx->streams[s.index]->time_base;
    while (auto packet = s.demuxer->readPacket()) {
        if (packet->stream_index != s.index) continue;
        // Cloned because the packet from readPacket is released at the end of each loop pass. The
        // clone keeps its own reference to the data for the whole test.
        Packet copy(av_packet_clone(packet.get()));
        s.packets.push_back(std::move(copy));
    }
    return s;
}

// Defaults to a 320x240 picture, the size by which the bitmap tests divide pixel positions.
// preserveASS asks for the raw ASS event line instead of plain text.
std::unique_ptr<EmbeddedSubtitleDecoder> decoderFor(const SubtitleStream& s, bool preserveASS = false, int width = 320,
                                                    int height = 240)
{
    return EmbeddedSubtitleDecoder::make(s.demuxer->stream(s.index), width, height, preserveASS);
}

// Feeds all packets to one decoder in file order, so any state the decoder keeps between packets
// carries over. A packet that yields no event adds nothing.
std::vector<Event> decodeAll(EmbeddedSubtitleDecoder& decoder, const SubtitleStream& s)
{
    std::vector<Event> events;
    for (const auto& p : s.packets)
        if (auto e = decoder.decode(p.get(), s.timeBase.num, s.timeBase.den)) events.push_back(std::move(*e));
    return events;
}

// Flattens events into their cue texts in order. A cue whose text() is empty is skipped.
std::vector<std::string> textsOf(const std::vector<Event>& events)
{
    std::vector<std::string> out;
    for (const auto& e : events)
        for (const auto& c : e.cues)
            if (auto t = c.text()) out.push_back(*t);
    return out;
}

// Builds a bare packet holding the text without a terminating zero. pts and duration are in
// whatever time base the caller later passes to decode. dts and the stream index keep
// av_packet_alloc's defaults.
Packet textPacket(const std::string& text, int64_t pts, int64_t duration)
{
    Packet p(av_packet_alloc());
    av_new_packet(p.get(), static_cast<int>(text.size()));
    std::memcpy(p->data, text.data(), text.size());
    p->pts = pts;
    p->duration = duration;
    return p;
}

// A SubRip decoder with no stream behind it. The parameters are freed as soon as make returns, and
// the picture size is 0x0.
std::unique_ptr<EmbeddedSubtitleDecoder> subripDecoder()
{
    AVCodecParameters* par = avcodec_parameters_alloc();
    par->codec_type = AVMEDIA_TYPE_SUBTITLE;
    par->codec_id = AV_CODEC_ID_SUBRIP;
    auto decoder = EmbeddedSubtitleDecoder::make(par, 0, 0, false);
    avcodec_parameters_free(&par);
    return decoder;
}

// Copies pts, dts, duration and stream index from source but takes new bytes, so a test changes
// only the payload.
Packet withPayload(const AVPacket& source, const std::string& payload)
{
    Packet p(av_packet_alloc());
    av_new_packet(p.get(), static_cast<int>(payload.size()));
    std::memcpy(p->data, payload.data(), payload.size());
    p->pts = source.pts;
    p->dts = source.dts;
    p->duration = source.duration;
    p->stream_index = source.stream_index;
    return p;
}

// Deflates a packet's bytes at level 9. windowBits 15 wraps them in the zlib format and 31 (15
// plus 16) in the gzip format. The buffer is the deflate bound plus spare room, so one Z_FINISH
// call ends the stream, and the string is then cut to total_out.
std::string compressed(const AVPacket& p, int windowBits)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(p.size)) + 64, '\0');
    z.next_in = p.data;
    z.avail_in = static_cast<uInt>(p.size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};
// Reads four bytes per pixel in R, G, B, A order, matching the RGBA8888 layout the decoder's
// images are checked to have.
Pixel pixelAt(const QImage& image, int x, int y)
{
    const uchar* p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

// Text streams of several containers give their cues in order, with their times, as plain text.
TEST(EmbeddedSubtitleDecoder, TextStreamsOfRealFiles)
{
    // nth picks which subtitle stream of the fixture to read. The two times are the first cue's
    // start and end in seconds.
    struct Case {
        const char* fixture;
        int nth;
        std::vector<std::string> texts;
        double firstStart, firstEnd;
        // The AAC priming of the file's audio moves its whole timeline about 21 ms later.
        double tolerance = 0.002;
    };
    const Case cases[] = {
        {"multi-audio-subs.mkv", 0, {"Hello, fixture.", "Second cue\non two lines", "مرحبا بالعالم"}, 0.5, 1.2, 0.025},
        {"multi-audio-subs.mkv", 1, {"Styled first event", "Second event\nwith a break"}, 0.5, 1.5, 0.025},
        {"mov-text.mp4", 0, {"Hello, fixture.", "Second cue\non two lines", "مرحبا بالعالم"}, 0.5, 1.2},
        {"webvtt.mkv", 0, {"First web cue", "سطر عربي\nand English", "Last & final"}, 0.4, 1.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture + std::string(" #") + std::to_string(c.nth));
        const auto stream = readSubtitleStream(c.fixture, c.nth);
        auto decoder = decoderFor(stream);
        ASSERT_TRUE(decoder);
        const auto events = decodeAll(*decoder, stream);
        EXPECT_EQ(textsOf(events), c.texts);
        ASSERT_FALSE(events.empty());
        EXPECT_NEAR(events.front().cues.front().startTime, c.firstStart, c.tolerance);
        EXPECT_NEAR(events.front().cues.front().endTime, c.firstEnd, c.tolerance);
        // Cue ids must run 0, 1, 2 and so on across all events of one decoder, with no gap or
        // repeat.
        int64_t id = 0;
        for (const auto& e : events) {
            EXPECT_FALSE(e.isPGS);
            EXPECT_FALSE(e.pgsTrimAt);
            for (const auto& cue : e.cues) EXPECT_EQ(cue.id, id++);
        }
        // Events must arrive with non-decreasing first start times.
        for (std::size_t k = 1; k < events.size(); ++k)
            EXPECT_LE(events[k - 1].cues.front().startTime, events[k].cues.front().startTime);
    }
}

// An ASS event whose end equals its start (written for lines never meant to show) carries a
// packet of zero length in Matroska: it shows for no time rather than for the default length.
TEST(EmbeddedSubtitleDecoder, AZeroLengthASSEventShowsForNoTime)
{
    const auto stream = readSubtitleStream("ass-zero-length.mkv");
    // The zero-length event must vanish both when markup is kept and when it is stripped.
    for (const bool preserve : {false, true}) {
        SCOPED_TRACE(preserve ? "markup kept" : "plain text");
        auto decoder = decoderFor(stream, preserve);
        ASSERT_TRUE(decoder);
        const auto events = decodeAll(*decoder, stream);
        ASSERT_EQ(events.size(), 2u) << "no cue for the zero-length event";
        for (const auto& e : events)
            for (const auto& cue : e.cues) {
                // text() is dereferenced because every cue of this stream is a text cue.
                EXPECT_EQ(cue.text()->find("Never shown"), std::string::npos) << "shown until " << cue.endTime;
                EXPECT_LT(cue.startTime, cue.endTime);
            }
        EXPECT_NEAR(events[0].cues.front().endTime, 1.5, 0.002);
        EXPECT_NEAR(events[1].cues.front().startTime, 2.0, 0.002);
        EXPECT_NEAR(events[1].cues.front().endTime, 2.6, 0.002);
    }
}

// With preserveASS, the cue text keeps the ASS event fields, override tags such as {\b1}, and the
// literal \N break. The same stream read as plain text in TextStreamsOfRealFiles gives a real
// newline instead.
TEST(EmbeddedSubtitleDecoder, ASSMarkupIsKeptOnlyWhenAsked)
{
    const auto stream = readSubtitleStream("multi-audio-subs.mkv", 1);
    auto raw = decoderFor(stream, true);
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->preservesASSMarkup());
    const auto texts = textsOf(decodeAll(*raw, stream));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find(",Default,,0,0,0,,{\\b1}Styled{\\b0} first event"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("Second event\\Nwith a break"), std::string::npos) << texts[1];

    // A SubRip stream never keeps markup, whatever the caller asks.
    const auto srt = readSubtitleStream("multi-audio-subs.mkv", 0);
    EXPECT_FALSE(decoderFor(srt, true)->preservesASSMarkup());
}

TEST(EmbeddedSubtitleDecoder, TimingFromPacketTimesAndDurations)
{
    struct Case {
        int64_t pts, duration;
        double start, end;
    };
    // The time base is 1/1000, so pts 900 with duration 2500 runs from 0.9 s to 3.4 s. A zero
    // duration falls back to a 5 s length (0.9 to 5.9), and a missing pts starts at 0.
    const Case cases[] = {
        {900, 2500, 0.9, 3.4},
        {900, 0, 0.9, 5.9},
        {AV_NOPTS_VALUE, 1500, 0.0, 1.5},
    };
    for (const auto& c : cases) {
        // A fresh decoder per case, so a later case with the same pts and text is not dropped as a
        // repeat of an earlier one.
        auto decoder = subripDecoder();
        ASSERT_TRUE(decoder);
        const auto p = textPacket("Hello", c.pts, c.duration);
        const auto event = decoder->decode(p.get(), 1, 1000);
        ASSERT_TRUE(event) << c.pts << " " << c.duration;
        ASSERT_EQ(event->cues.size(), 1u);
        EXPECT_NEAR(event->cues[0].startTime, c.start, 1e-9);
        EXPECT_NEAR(event->cues[0].endTime, c.end, 1e-9);
        EXPECT_EQ(event->cues[0].text(), "Hello");
    }
}

// A packet matching one already decoded yields nothing. Different text at the same time is new and
// gets the next id. Text of only spaces yields no event at all.
TEST(EmbeddedSubtitleDecoder, TheSameEventComesOnceAndIdsNeverRepeat)
{
    auto decoder = subripDecoder();
    const auto a = textPacket("one", 1000, 1000);
    const auto b = textPacket("two", 1000, 1000);
    const auto first = decoder->decode(a.get(), 1, 1000);
    ASSERT_TRUE(first);
    EXPECT_FALSE(decoder->decode(a.get(), 1, 1000)) << "seen again after a seek";
    const auto second = decoder->decode(b.get(), 1, 1000);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->cues[0].id, first->cues[0].id + 1);
    const auto blank = textPacket("   ", 3000, 1000);
    EXPECT_FALSE(decoder->decode(blank.get(), 1, 1000)) << "nothing to show";
}

// The PGS fixture's object is known pixel by pixel: the cue must hold exactly its visible 8x4
// block, premultiplied, placed where the composition put it.
TEST(EmbeddedSubtitleDecoder, PGSBitmapsAreCroppedPremultipliedAndPlaced)
{
    const auto stream = readSubtitleStream("pgs.mkv");
    auto decoder = decoderFor(stream);
    ASSERT_TRUE(decoder);
    EXPECT_TRUE(decoder->isPGS());
    const auto events = decodeAll(*decoder, stream);
    // The fixture gives four events; the test checks the first three: shown, cleared, and shown
    // again elsewhere.
    ASSERT_EQ(events.size(), 4u);

    const auto& shown = events[0];
    EXPECT_TRUE(shown.isPGS);
    ASSERT_EQ(shown.cues.size(), 1u);
    EXPECT_NEAR(shown.cues[0].startTime, 0.5, 0.002);
    // Every PGS event carries pgsTrimAt. For the shown set it equals the cue's start; for the
    // clearing set it is the clearing time, 1.5 s.
    ASSERT_TRUE(shown.pgsTrimAt);
    EXPECT_DOUBLE_EQ(*shown.pgsTrimAt, shown.cues[0].startTime);
    const auto& image = std::get<SubtitleImage>(shown.cues[0].body);
    ASSERT_EQ(image.image.width(), 8);
    ASSERT_EQ(image.image.height(), 4);
    EXPECT_EQ(image.image.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(pixelAt(image.image, 0, 0), (Pixel{128, 128, 128, 128})) << "white at half alpha, premultiplied";
    EXPECT_EQ(pixelAt(image.image, 7, 3), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(image.image, 3, 2), (Pixel{255, 255, 255, 255}));
    // Position is the object's pixel rectangle divided by the 320x240 given to decoderFor. x is
    // 105/320 and y is 203/240, and the size is 8/320 by 4/240.
    EXPECT_DOUBLE_EQ(image.position.x(), 105.0 / 320);
    EXPECT_DOUBLE_EQ(image.position.y(), 203.0 / 240);
    EXPECT_DOUBLE_EQ(image.position.width(), 8.0 / 320);
    EXPECT_DOUBLE_EQ(image.position.height(), 4.0 / 240);

    const auto& cleared = events[1];
    EXPECT_TRUE(cleared.cues.empty()) << "a clearing set shows nothing";
    EXPECT_TRUE(cleared.isPGS);
    ASSERT_TRUE(cleared.pgsTrimAt);
    EXPECT_NEAR(*cleared.pgsTrimAt, 1.5, 0.002);

    // The third event places the same kind of object at pixel (45, 23).
    const auto& moved = std::get<SubtitleImage>(events[2].cues.at(0).body);
    EXPECT_DOUBLE_EQ(moved.position.x(), 45.0 / 320);
    EXPECT_DOUBLE_EQ(moved.position.y(), 23.0 / 240);
}

TEST(EmbeddedSubtitleDecoder, BitmapStreamsOfRealFiles)
{
    // DVD and DVB streams go through the same decoder but must not be flagged PGS. Their bitmaps
    // are compared loosely.
    for (const char* fixture : {"dvdsub.mkv", "dvbsub.ts"}) {
        SCOPED_TRACE(fixture);
        const auto stream = readSubtitleStream(fixture);
        auto decoder = decoderFor(stream);
        ASSERT_TRUE(decoder);
        std::vector<SubtitleCue> cues;
        for (const auto& e : decodeAll(*decoder, stream)) {
            EXPECT_FALSE(e.isPGS);
            cues.insert(cues.end(), e.cues.begin(), e.cues.end());
        }
        // The DVB muxing holds the later sets back to the end of the file; the first is enough.
        ASSERT_GE(cues.size(), 1u);
        if (cues.size() > 1) {
            EXPECT_LT(cues[0].startTime, cues[1].startTime);
        }
        for (const auto& cue : cues) {
            EXPECT_LT(cue.startTime, cue.endTime);
            const auto& image = std::get<SubtitleImage>(cue.body);
            // Re-encoding may soften the edge of the block, but never widens it to the object.
            EXPECT_GE(image.image.width(), 7);
            EXPECT_LE(image.image.width(), 9);
            EXPECT_GE(image.image.height(), 3);
            EXPECT_LE(image.image.height(), 5);
        }
        const auto& first = std::get<SubtitleImage>(cues[0].body).position;
        // The first cue must sit within two pixels of the PGS fixture's place, in the same 320x240
        // units.
        EXPECT_NEAR(first.x(), 105.0 / 320, 2.0 / 320);
        EXPECT_NEAR(first.y(), 203.0 / 240, 2.0 / 240);
    }
}

// Containers may store packets compressed whole, or PGS packets with the raw file header still
// on: each repaired form decodes to the same cues as the plain packet.
TEST(EmbeddedSubtitleDecoder, CompressedAndHeaderedPayloadsDecodeLikeThePlainOnes)
{
    const auto srt = readSubtitleStream("multi-audio-subs.mkv", 0);
    const AVPacket& plain = *srt.packets.at(0);
    const std::string zlibBytes = compressed(plain, 15);
    // Confirms that windowBits 15 produced the zlib form the first case is meant to exercise.
    ASSERT_EQ(static_cast<uint8_t>(zlibBytes[0]), 0x78);
    const std::string gzipBytes = compressed(plain, 31);

    struct Case {
        const char* name;
        std::string payload;
        bool decodes;
    };
    // "gzip with a name" changes the flag byte so a file name follows the ten fixed header bytes,
    // then inserts a zero-terminated name. "gzip name without end" leaves the name unterminated.
    // Truncated, garbage and short zlib streams must not unpack to the original text.
    const Case cases[] = {
        {"zlib", zlibBytes, true},
        {"gzip", gzipBytes, true},
        {"gzip with a name",
         gzipBytes.substr(0, 3) + "\x08" + gzipBytes.substr(4, 6) + std::string("name\0", 5) + gzipBytes.substr(10),
         true},
        {"truncated zlib", zlibBytes.substr(0, zlibBytes.size() / 2), false},
        {"bad zlib", std::string("\x78\x9C\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 9), false},
        {"short zlib", std::string("\x78\x9C\x01\x02\x03\x04", 6), false},
        {"gzip name without end", gzipBytes.substr(0, 3) + "\x08" + gzipBytes.substr(4, 6) + std::string(40, 'n'),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder per case, so the same text is not dropped as a repeat of the previous
        // case.
        auto decoder = decoderFor(srt);
        const auto packet = withPayload(plain, c.payload);
        const auto event = decoder->decode(packet.get(), srt.timeBase.num, srt.timeBase.den);
        if (c.decodes) {
            ASSERT_TRUE(event);
            EXPECT_EQ(event->cues.at(0).text(), "Hello, fixture.");
        } else if (event) {
            EXPECT_NE(event->cues.at(0).text(), "Hello, fixture.") << "damaged bytes go to the decoder as they are";
        }
    }

    const auto pgs = readSubtitleStream("pgs.mkv");
    auto decoder = decoderFor(pgs);
    std::vector<Event> events;
    // Prepends a 10-byte header beginning "PG" to each packet. The decoder must skip it and still
    // produce the same four events.
    for (const auto& p : pgs.packets) {
        const std::string headered = std::string("PG\0\0\0\0\0\0\0\0", 10) +
            std::string(reinterpret_cast<const char*>(p->data), static_cast<std::size_t>(p->size));
        const auto packet = withPayload(*p, headered);
        if (auto e = decoder->decode(packet.get(), pgs.timeBase.num, pgs.timeBase.den)) events.push_back(*e);
    }
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(std::get<SubtitleImage>(events[0].cues.at(0).body).image.width(), 8);
}

// A display set whose end segment never arrives is still shown, once the packet is long enough
// to hold one.
TEST(EmbeddedSubtitleDecoder, PGSSetWithoutItsEndSegmentIsFlushed)
{
    const auto pgs = readSubtitleStream("pgs.mkv");
    const AVPacket& set = *pgs.packets.at(0);
    // Matroska keeps a whole display set per packet; drop its final 3-byte end segment.
    ASSERT_EQ(set.data[set.size - 3], 0x80);
    // The cut packet keeps every segment of the set except the end one.
    const auto cut = withPayload(set, std::string(reinterpret_cast<const char*>(set.data), set.size - 3));
    // The test expects a cut packet of at least 31 bytes to be flushed. The 30-byte cut below must
    // give nothing.
    ASSERT_GE(cut->size, 31);
    auto decoder = decoderFor(pgs);
    const auto event = decoder->decode(cut.get(), pgs.timeBase.num, pgs.timeBase.den);
    ASSERT_TRUE(event);
    ASSERT_EQ(event->cues.size(), 1u);
    EXPECT_EQ(std::get<SubtitleImage>(event->cues[0].body).image.width(), 8);

    // A fresh decoder, so nothing left from the first decode can affect the short packet.
    auto small = decoderFor(pgs);
    const auto tiny = withPayload(set, std::string(reinterpret_cast<const char*>(set.data), 30));
    EXPECT_FALSE(small->decode(tiny.get(), pgs.timeBase.num, pgs.timeBase.den));
}

TEST(EmbeddedSubtitleDecoder, ImagesOfHandMadeRectangles)
{
    // A 4x3 grid of palette indices. Index 1 is opaque and sits at (1,1) and (2,1). Index 9, with
    // alpha 7, is below the visibility threshold.
    uint8_t pixels[4 * 3] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 9, 0};
    uint32_t palette[256] = {};
    palette[1] = 0xFF204080; // opaque
    palette[9] = 0x07FFFFFF; // alpha 7: invisible
    AVSubtitleRect rect{};
    rect.type = SUBTITLE_BITMAP;
    rect.x = 10;
    rect.y = 20;
    rect.w = 4;
    rect.h = 3;
    rect.nb_colors = 256;
    rect.data[0] = pixels;
    rect.data[1] = reinterpret_cast<uint8_t*>(palette);
    rect.linesize[0] = 4;
    // Only the two index-1 pixels count, so the image is cropped to 2x1 at (10+1, 20+1) and
    // divided by the 100x50 picture. Palette words are read as ARGB, so 0xFF204080 gives R 0x20, G
    // 0x40, B 0x80, A 0xFF.
    const auto image = EmbeddedSubtitleDecoder::imageForSubtitleRect(rect, 100, 50);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->image.size(), QSize(2, 1));
    EXPECT_EQ(pixelAt(image->image, 0, 0), (Pixel{0x20, 0x40, 0x80, 0xFF}));
    EXPECT_EQ(image->position, QRectF(11.0 / 100, 21.0 / 50, 2.0 / 100, 1.0 / 50));
    // With a 0x0 picture there is nothing to divide by, so the image is put in a fixed
    // lower-middle rectangle instead.
    const auto unplaced = EmbeddedSubtitleDecoder::imageForSubtitleRect(rect, 0, 0);
    ASSERT_TRUE(unplaced);
    EXPECT_EQ(unplaced->position, QRectF(0.1, 0.8, 0.8, 0.15)) << "no picture size: the fallback place";

    // Each following case must return nothing: no pixel at alpha 8 or above, an index past
    // nb_colors, or a line size shorter than the row.
    palette[1] = 0x07FFFFFF;
    EXPECT_FALSE(EmbeddedSubtitleDecoder::imageForSubtitleRect(rect, 100, 50)) << "every pixel below alpha 8";
    palette[1] = 0xFF000000;
    rect.nb_colors = 1;
    EXPECT_FALSE(EmbeddedSubtitleDecoder::imageForSubtitleRect(rect, 100, 50)) << "indices past the palette";
    rect.nb_colors = 256;
    rect.linesize[0] = 3;
    EXPECT_FALSE(EmbeddedSubtitleDecoder::imageForSubtitleRect(rect, 100, 50)) << "line size below the width";
}

TEST(EmbeddedSubtitleDecoder, RefusesStreamsThatAreNotSubtitles)
{
    brisen::Demuxer demuxer;
    demuxer.openLocal(vezl::test::mediaFixture("h264-aac.mkv").string());
    // Stream 0 of this fixture is not a subtitle stream. make must return nothing for it, and for
    // a null stream as well.
    EXPECT_FALSE(EmbeddedSubtitleDecoder::make(demuxer.stream(0), 320, 240, false));
    EXPECT_FALSE(EmbeddedSubtitleDecoder::make(static_cast<AVStream*>(nullptr), 320, 240, false));
}
