/*
 * Exercises SoftwareVideoDecoder end to end on media fixtures. DecodeRun opens a fixture's video
 * stream, feeds every packet, drains with a null packet and records each delivered picture with
 * its presentation time. It also records the decoder's refused-packet count, serial flag and pool
 * count. The helper functions take the luma plane from a decoded frame or from a raw FFmpeg
 * reference frame, so tests can compare pictures by PSNR or by a combing measure. The tests cover
 * presentation order, the AV1 serial-decoding limit, deinterlacing, skip points, flush, damaged or
 * foreign packets, format choice, open errors and pixel aspect.
 */
#include "engine/Decoder/SoftwareVideoDecoder.h"

#include "tests/engine/Decoder/DecoderTestKit.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

using brisen::SoftwareVideoDecoder;
using brisen::VideoFrame;
using vezl::test::mediaFixture;
using vezl::test::OpenedMedia;

namespace {

// One delivered picture. The frame is null when the run was told not to keep pictures, and pts is
// empty when the decoder gave no time.
struct Picture {
    std::shared_ptr<VideoFrame> frame;
    std::optional<double> pts;
};

// Decodes every video packet of a fixture (then drains) and keeps every picture delivered.
struct DecodeRun {
    // Pictures in the order the callback delivered them.
    std::vector<Picture> pictures;
    // Taken from packetsRefused() after the drain, so it counts packets refused over the whole
    // run.
    std::uint64_t refused = 0;
    // Taken from poolFramesCreated() after the drain. Tests bound it to show that released frames
    // are reused.
    std::size_t poolCreated = 0;
    // When false, the callback drops its frame reference at once and keeps only the time, so the
    // decoder can take each frame back.
    bool keepPictures = true;
    // Passed to setSerialFramePixels before open. The AV1 test uses 0 as its "no limit set" case.
    std::int64_t serialFramePixels = 0;
    bool serial = false; // the codec decoded one frame at a time

    // Calls come in a fixed order: the serial limit before open, `prepare` after open but before
    // the first packet, the null-packet drain after the last packet, and the statistics before
    // close. An ASSERT failure here returns only from run, so the caller then sees no pictures and
    // fails on its own count check.
    void run(const std::string& fixture, const std::function<void(SoftwareVideoDecoder&)>& prepare = {})
    {
        OpenedMedia media(mediaFixture(fixture), AVMEDIA_TYPE_VIDEO);
        ASSERT_TRUE(media.ok()) << fixture;
        SoftwareVideoDecoder decoder;
        decoder.setSerialFramePixels(serialFramePixels);
        // The callback's third argument is ignored. The frame is moved only when pictures are
        // kept.
        decoder.open(media.stream(), [this](std::shared_ptr<VideoFrame> frame, std::optional<double> pts, auto) {
            pictures.push_back({keepPictures ? std::move(frame) : nullptr, pts});
        });
        if (prepare) prepare(decoder);
        media.forEachPacket([&](AVPacket* packet) { decoder.decode(packet); });
        // A null packet drains the pictures the codec still holds. Without it, the last pictures
        // of the stream would be missing from the count.
        decoder.decode(nullptr);
        refused = decoder.packetsRefused();
        serial = decoder.decodesFramesSerially();
        poolCreated = decoder.poolFramesCreated();
        decoder.close();
    }
};

// Copies width×height luma samples row by row. It steps rows by bytesPerRow(0) so that row padding
// is skipped. A P010 sample is a little-endian 16-bit word with its value in the top bits, so byte
// 2x+1 holds its top 8 bits. For example, x=5 in a P010 row reads byte row*stride+11.
std::vector<std::uint8_t> lumaOf(const VideoFrame& frame)
{
    std::vector<std::uint8_t> luma;
    for (int row = 0; row < frame.height(); ++row)
        for (int x = 0; x < frame.width(); ++x)
            luma.push_back(frame.pixelFormat() == VideoFrame::PixelFormat::p010
                               ? frame.plane(0)[row * frame.bytesPerRow(0) + 2 * x + 1] // high byte of the word
                               : frame.plane(0)[row * frame.bytesPerRow(0) + x]);
    return luma;
}

// The reference's luma plane in 8 bits (P010 words keep their high byte).
std::vector<std::uint8_t> referenceLuma(const std::string& raw, int width, int height, bool tenBit)
{
    std::vector<std::uint8_t> luma;
    for (int i = 0; i < width * height; ++i)
        luma.push_back(static_cast<std::uint8_t>(tenBit ? raw[std::size_t(2 * i + 1)] : raw[std::size_t(i)]));
    return luma;
}

// How much each row differs from the mean of its neighbours: large where fields of different
// moments are woven together.
double combing(const std::vector<std::uint8_t>& luma, int width, int height)
{
    // Sums |2·centre − above − below| over every interior row and averages over width*(height−2)
    // samples. Rows that alternate between 0 and 200 give 400 per sample, while a smooth vertical
    // gradient gives 0.
    double sum = 0;
    for (int y = 1; y + 1 < height; ++y)
        for (int x = 0; x < width; ++x)
            sum += std::abs(2 * luma[y * width + x] - luma[(y - 1) * width + x] - luma[(y + 1) * width + x]);
    return sum / double(width * (height - 2));
}

} // namespace

// Each fixture must give its exact picture count with no refused packets, strictly rising times,
// and the expected size and pixel format. The first picture's luma must then reach more than 40 dB
// PSNR against FFmpeg's own first frame.
TEST(SoftwareVideoDecoder, DecodesEveryCodecInPresentationOrderMatchingFFmpeg)
{
    struct Case {
        const char* fixture;
        int width;
        int height;
        std::size_t frames;
        VideoFrame::PixelFormat format;
        const char* referenceFilter; // what the ffmpeg command applies to match our picture
    };
    // bwdif with mode=send_frame gives one output frame per input frame and, with
    // deint=interlaced, touches only frames flagged interlaced. The MPEG-2 reference is therefore
    // deinterlaced the way the decoder's output is expected to be.
    const std::string bwdif = "bwdif=mode=send_frame:parity=auto:deint=interlaced";
    // Only the 10-bit HEVC stream is expected as P010; all the others come out as NV12.
    const Case cases[] = {
        {"h264-aac.mp4", 320, 240, 75, VideoFrame::PixelFormat::nv12, ""},
        {"vp9-opus.webm", 320, 240, 50, VideoFrame::PixelFormat::nv12, ""},
        {"av1-aac.mp4", 320, 240, 50, VideoFrame::PixelFormat::nv12, ""},
        {"mpeg2-interlaced.ts", 352, 288, 50, VideoFrame::PixelFormat::nv12, bwdif.c_str()},
        {"hevc-main10-sdr.mp4", 320, 180, 50, VideoFrame::PixelFormat::p010, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        DecodeRun run;
        run.run(c.fixture);
        ASSERT_EQ(run.pictures.size(), c.frames);
        EXPECT_EQ(run.refused, 0u);
        for (std::size_t i = 0; i < run.pictures.size(); ++i) {
            const auto& picture = run.pictures[i];
            ASSERT_TRUE(picture.pts);
            if (i > 0) {
                // Strictly greater: pictures must leave in presentation order rather than decode
                // order, with no repeated time.
                EXPECT_GT(*picture.pts, *run.pictures[i - 1].pts) << "picture " << i;
            }
            EXPECT_EQ(picture.frame->width(), c.width);
            EXPECT_EQ(picture.frame->height(), c.height);
            EXPECT_EQ(picture.frame->pixelFormat(), c.format);
        }
        const bool tenBit = c.format == VideoFrame::PixelFormat::p010;
        const std::string raw =
            vezl::test::ffmpegFirstFrame(mediaFixture(c.fixture), tenBit ? "p010le" : "nv12", c.referenceFilter);
        // The reference must hold at least the full luma plane. For the 10-bit case that is
        // 320*180*2 = 115200 bytes.
        ASSERT_GE(raw.size(), std::size_t(c.width * c.height * (tenBit ? 2 : 1)));
        const auto ours = lumaOf(*run.pictures.front().frame);
        const auto theirs = referenceLuma(raw, c.width, c.height, tenBit);
        EXPECT_GT(vezl::test::psnr8(ours.data(), theirs.data(), ours.size()), 40.0);
    }
}

// Decodes each case twice, once with no serial limit and once with the case's limit. The two runs
// must give the same picture count, times and luma. The table shows that serial decoding engages
// only for AV1, only with a non-zero limit, and only when width*height is at most the limit:
// 320*240 = 76800 qualifies at a limit of exactly 76800 but not at 76799.
TEST(SoftwareVideoDecoder, AV1UpToTheSerialSizeDecodesOneFrameAtATimeIntoTheSamePictures)
{
    struct Case {
        const char* fixture;
        std::int64_t serialFramePixels;
        bool serial;
    };
    const Case cases[] = {
        {"av1-aac.mp4", 1920 * 1088, true},
        {"av1-aac.mp4", 320 * 240, true},
        {"av1-aac.mp4", 320 * 240 - 1, false}, // larger than the limit
        {"av1-aac.mp4", 0, false},             // no limit set
        {"h264-aac.mp4", 1920 * 1088, false},  // AV1 only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " limit " + std::to_string(c.serialFramePixels));
        DecodeRun parallel;
        parallel.run(c.fixture);
        DecodeRun run;
        run.serialFramePixels = c.serialFramePixels;
        run.run(c.fixture);
        EXPECT_EQ(run.serial, c.serial);
        // The serial run must deliver exactly as many pictures as the parallel one before the
        // pictures are compared one by one.
        ASSERT_EQ(run.pictures.size(), parallel.pictures.size());
        for (std::size_t i = 0; i < run.pictures.size(); ++i) {
            ASSERT_EQ(run.pictures[i].pts, parallel.pictures[i].pts) << "picture " << i;
            ASSERT_EQ(lumaOf(*run.pictures[i].frame), lumaOf(*parallel.pictures[i].frame)) << "picture " << i;
        }
    }
}

// Decodes a combed MPEG-2 stream while capturing the engine log. The run must log exactly one
// deinterlace line that names bwdif and the stream size. Its first picture must comb less than 60%
// as much as FFmpeg's unfiltered frame.
TEST(SoftwareVideoDecoder, InterlacedPicturesAreDeinterlacedOnceEngaged)
{
    vezl::test::EngineLogCapture log;
    DecodeRun run;
    run.run("mpeg2-combed.ts");
    ASSERT_EQ(run.pictures.size(), 50u);
    // A single match means the engage message is written once per run, not once per picture.
    const auto engaged = log.matching("[Deinterlace] engaged: ");
    ASSERT_EQ(engaged.size(), 1u);
    EXPECT_NE(engaged[0].find("bwdif 352x288"), std::string::npos) << engaged[0];

    // No filter is passed here, so this reference is the woven frame as decoded, and serves as the
    // combing baseline.
    const auto woven =
        referenceLuma(vezl::test::ffmpegFirstFrame(mediaFixture("mpeg2-combed.ts"), "nv12"), 352, 288, false);
    const auto ours = lumaOf(*run.pictures.front().frame);
    const double wovenComb = combing(woven, 352, 288);
    const double ourComb = combing(ours, 352, 288);
    EXPECT_LT(ourComb, 0.6 * wovenComb) << "ours " << ourComb << ", as decoded " << wovenComb;
}

// This fixture gives 75 pictures at 25 per second. A skip point at 1.0 s therefore leaves 50
// pictures, and the first must be exactly at 1.0. Pictures are not kept, so every dropped or
// delivered frame returns to the pool and at most 6 are created.
TEST(SoftwareVideoDecoder, SkipPointDropsEarlierPicturesAndClearsAtTheFirstLaterOne)
{
    DecodeRun run;
    run.keepPictures = false;
    // The skip point is set after open and before any packet, through the prepare hook.
    run.run("h264-aac.mp4", [](SoftwareVideoDecoder& decoder) { decoder.setSkipUntilPTS(1.0); });
    ASSERT_EQ(run.pictures.size(), 50u);
    EXPECT_NEAR(*run.pictures.front().pts, 1.0, 1e-6);
    EXPECT_LE(run.poolCreated, 6u) << "released pictures go back to the pool";
}

// Flushes at the 30th packet and clears the recorded times, so only pictures delivered after the
// flush are checked.
TEST(SoftwareVideoDecoder, FlushDropsHeldPicturesAndDecodingResumesAtAKeyframe)
{
    OpenedMedia media(mediaFixture("h264-aac.mp4"), AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(media.ok());
    std::vector<double> times;
    SoftwareVideoDecoder decoder;
    decoder.open(media.stream(), [&](auto, std::optional<double> pts, auto) { times.push_back(pts.value_or(-1)); });
    int packets = 0;
    bool flushed = false;
    media.forEachPacket([&](AVPacket* packet) {
        // Times are cleared together with the flush, so a picture that was held before the flush
        // and came out after it would appear here with an earlier time.
        if (++packets == 30) {
            decoder.flush();
            flushed = true;
            times.clear();
        }
        // Every packet after the 30th satisfies `packets > 30`, so the other conditions matter
        // only for the 30th packet. That packet is fed only if it is a keyframe, and any wait for
        // the next keyframe after that is left to the decoder.
        if (!flushed || (packet->flags & AV_PKT_FLAG_KEY) || !times.empty() || packets > 30) decoder.decode(packet);
    });
    decoder.decode(nullptr);
    ASSERT_FALSE(times.empty());
    // A missing time was recorded as −1, which would also break this strictly rising order.
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]);
}

// Damages the first 25 packets (the first second) in three ways. The stream must still yield every
// picture from 1.0 s on, and every delivered picture must carry a frame.
TEST(SoftwareVideoDecoder, DamagedPacketsAreRefusedOrConcealedAndDecodingGoesOnAtTheNextKeyframe)
{
    struct Damage {
        const char* name;
        std::function<void(AVPacket*, int index)> apply;
    };
    const Damage damages[] = {
        {"cut", [](AVPacket* p, int) { p->size /= 3; }},
        {"bit-flipped",
         [](AVPacket* p, int index) {
             // Every 7th byte is XORed with a key that changes per packet. For indices 0..24 the
             // key runs from 0x5A to 0x72, which fits in a byte.
             for (int i = 0; i < p->size; i += 7) p->data[i] ^= static_cast<std::uint8_t>(0x5A + index);
         }},
        {"zeroed", [](AVPacket* p, int) { std::memset(p->data, 0, std::size_t(p->size)); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        OpenedMedia media(mediaFixture("h264-aac.mp4"), AVMEDIA_TYPE_VIDEO);
        ASSERT_TRUE(media.ok());
        std::vector<double> times;
        SoftwareVideoDecoder decoder;
        decoder.open(media.stream(), [&](auto frame, std::optional<double> pts, auto) {
            // A null frame fails here, and the ASSERT returns only from this callback.
            ASSERT_TRUE(frame);
            times.push_back(pts.value_or(-1));
        });
        int index = 0;
        media.forEachPacket([&](AVPacket* packet) {
            // The first second (25 packets, one group of pictures) is damaged.
            if (index < 25 && av_packet_make_writable(packet) >= 0) damage.apply(packet, index);
            decoder.decode(packet);
            ++index;
        });
        decoder.decode(nullptr);
        ASSERT_FALSE(times.empty());
        // The fixture has 50 pictures from 1.0 s on, so at least 50 times at or after 1.0 means
        // none after the next keyframe was lost.
        EXPECT_GE(std::count_if(times.begin(), times.end(), [](double t) { return t >= 1.0; }), 50)
            << "every picture after the next keyframe";
    }
}

// Feeds a whole VP9 stream into a decoder opened for H.264, then the H.264 stream itself. Pictures
// produced from the VP9 packets are counted separately. The H.264 stream must still give at least
// its full 75 pictures afterwards.
TEST(SoftwareVideoDecoder, PacketsOfAnotherCodecNeverCrashIt)
{
    OpenedMedia h264(mediaFixture("h264-aac.mp4"), AVMEDIA_TYPE_VIDEO);
    OpenedMedia vp9(mediaFixture("vp9-opus.webm"), AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(h264.ok() && vp9.ok());
    int pictures = 0;
    SoftwareVideoDecoder decoder;
    decoder.open(h264.stream(), [&](auto, auto, auto) { ++pictures; });
    vp9.forEachPacket([&](AVPacket* packet) { decoder.decode(packet); });
    const int fromWrongCodec = pictures;
    h264.forEachPacket([&](AVPacket* packet) { decoder.decode(packet); });
    decoder.decode(nullptr);
    EXPECT_GE(pictures - fromWrongCodec, 75);
}

// chooseFormat is called directly with a zeroed codec context. A list of only hardware formats
// falls back to YUV420P. A mixed list picks its software entry, and a null list gives
// AV_PIX_FMT_NONE.
TEST(SoftwareVideoDecoder, FormatChoiceNeverTakesAHardwareSurface)
{
    AVCodecContext context{};
    const AVPixelFormat onlyHardware[] = {AV_PIX_FMT_VAAPI, AV_PIX_FMT_VDPAU, AV_PIX_FMT_NONE};
    const AVPixelFormat mixed[] = {AV_PIX_FMT_VAAPI, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_NONE};
    EXPECT_EQ(SoftwareVideoDecoder::chooseFormat(&context, onlyHardware), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(SoftwareVideoDecoder::chooseFormat(&context, mixed), AV_PIX_FMT_YUV420P10LE);
    EXPECT_EQ(SoftwareVideoDecoder::chooseFormat(&context, nullptr), AV_PIX_FMT_NONE);
}

// The same decoder object is opened twice and fails both times. A null stream gives
// noCodecParameters. A stack stream whose parameters name codec id NONE gives unsupportedCodec,
// and the id appears in the message.
TEST(SoftwareVideoDecoder, OpenFailuresSayWhy)
{
    SoftwareVideoDecoder decoder;
    try {
        decoder.open(nullptr, nullptr);
        FAIL() << "opened nothing";
    } catch (const brisen::VideoDecoderError& error) {
        EXPECT_EQ(error.kind(), brisen::VideoDecoderError::Kind::noCodecParameters);
        EXPECT_STREQ(error.what(), "No codec parameters");
    }
    // The stream lives on the stack and its parameters come from avcodec_parameters_alloc, so they
    // are freed by hand after the second open.
    AVStream stream{};
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_NONE; // no decoder has it
    stream.codecpar = parameters;
    stream.time_base = {1, 90000};
    try {
        decoder.open(&stream, nullptr);
        FAIL() << "opened an unknown codec";
    } catch (const brisen::VideoDecoderError& error) {
        EXPECT_EQ(error.kind(), brisen::VideoDecoderError::Kind::unsupportedCodec);
        EXPECT_STREQ(error.what(), "Unsupported video codec (id: 0)");
    }
    avcodec_parameters_free(&parameters);
}

// Forces a 16:15 sample aspect onto the stream's parameters before opening. VP9 pictures must
// report that aspect. H.264 pictures must report none (nullopt), which is how a square aspect is
// expected to come through.
TEST(SoftwareVideoDecoder, PicturesCarryTheirPixelAspectUnlessSquare)
{
    struct Case {
        const char* fixture;
        std::optional<std::pair<int, int>> want;
    };
    // The stream says 16:15; VP9 pictures take it, H.264 pictures declare square pixels of
    // their own.
    for (const Case& c : {Case{"vp9-opus.webm", std::make_pair(16, 15)}, Case{"h264-aac.mp4", std::nullopt}}) {
        SCOPED_TRACE(c.fixture);
        OpenedMedia media(mediaFixture(c.fixture), AVMEDIA_TYPE_VIDEO);
        ASSERT_TRUE(media.ok());
        // This is written after the fixture is opened and before the decoder opens, so the decoder
        // reads the changed value.
        media.stream()->codecpar->sample_aspect_ratio = {16, 15};
        std::vector<std::optional<std::pair<int, int>>> aspects;
        SoftwareVideoDecoder decoder;
        decoder.open(media.stream(),
                     [&](std::shared_ptr<VideoFrame> frame, auto, auto) { aspects.push_back(frame->pixelAspect); });
        media.forEachPacket([&](AVPacket* packet) { decoder.decode(packet); });
        decoder.decode(nullptr);
        ASSERT_FALSE(aspects.empty());
        for (const auto& aspect : aspects) EXPECT_EQ(aspect, c.want);
    }
}
