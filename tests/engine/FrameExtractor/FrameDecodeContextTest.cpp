/*
 * Tests the still-frame decoder against FFmpeg's own output and against files with known content.
 * A context is built from a URL and a header map, or from a byte reader with a format hint, and is
 * then opened. decodeFrame takes a time, a mode, a target width, an optional bound and a cancel
 * check, and gives a null image on failure. Snapshots decode forward to the exact frame,
 * thumbnails take the keyframe at or before the time, and HDR sources are tone-mapped. Opening a
 * bad or audio-only source throws, and the decoder does not open files or URLs that the media
 * names.
 */
#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/DemuxerError.h"
#include "engine/FrameExtractor/FrameDecodeContext.h"
#include "engine/FrameExtractor/FrameDecodeError.h"
#include "engine/FrameExtractor/HDRToneMapper.h"
#include "engine/IO/DataIOReader.h"
#include "tests/engine/FrameExtractor/StillTestKit.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestTools.h"

#include <gtest/gtest.h>

#include <fstream>

using brisen::FrameDecodeContext;
using brisen::FrameDecodeError;
using brisen::FrameMode;
using vezl::test::mediaFixture;

namespace {

// A cancel check that never asks to stop, so each decode runs to the end.
const FrameDecodeContext::CancelCheck kNever = [] { return false; };

// Builds the context with no extra request headers and opens it at once, so any exception from
// open reaches the caller, as the bad-source test needs.
std::unique_ptr<FrameDecodeContext> openedContext(const std::string& url)
{
    auto context = std::make_unique<FrameDecodeContext>(url, FrameDecodeContext::HeaderMap{});
    context->open();
    return context;
}

// FFmpeg's filters that give the same conversion as the still (tone-mapped for HDR sources).
std::string referenceFilters(bool hdr, int width)
{
    // In the non-HDR branch, -1 keeps the aspect ratio for the given width.
    return hdr ? brisen::HDRToneMapper::chain(width) : "scale=" + std::to_string(width) + ":-1:flags=bilinear";
}

} // namespace

TEST(FrameDecodeContext, SnapshotsAreTheFramesFFmpegGivesAtThoseTimesLocallyAndOverHTTP)
{
    struct Case {
        const char* fixture;
        bool hdr;
        int width;
        int height;
    };
    const Case cases[] = {
        {"h264-aac.mp4", false, 160, 120},  {"hevc-hdr10.mp4", true, 160, 90}, {"hevc-hlg.mp4", true, 160, 90},
        {"vp9-opus.webm", false, 160, 120}, {"av1-aac.mp4", false, 160, 120},
    };
    vezl::test::TestHttpServer server;
    for (const auto& c : cases) {
        const auto path = mediaFixture(c.fixture);
        // 25 fps from 0: the frame at or after t is frame ⌈25 t⌉; times lie between frames.
        const auto frames = vezl::test::ffmpegFrames(path, referenceFilters(c.hdr, c.width), c.width, c.height);
        ASSERT_GE(frames.size(), 50u) << c.fixture;
        server.serve(std::string("/") + c.fixture, vezl::test::HttpAnswer::fromFile(path));
        for (const std::string& url : {path.string(), server.url(std::string("/") + c.fixture)}) {
            auto context = openedContext(url);
            EXPECT_EQ(context->isHDR(), c.hdr);
            // Example: t = 1.3 gives frame ⌈32.5⌉ = 33, which is compared with frame 36; t = 1.86
            // gives frame 47, compared with frame 50.
            for (const double t : {0.0, 0.5, 1.3, 1.86}) {
                SCOPED_TRACE(url + " at " + std::to_string(t));
                // The bound's width equals the target width, and its height of 400 is taller than
                // every fixture, so only the width sets the size.
                const QImage still = context->decodeFrame(t, FrameMode::snapshot, 0, QSizeF(c.width, 400), kNever);
                ASSERT_FALSE(still.isNull());
                EXPECT_EQ(still.size(), QSize(c.width, c.height));
                EXPECT_EQ(still.format(), QImage::Format_RGBX8888);
                const auto index = std::size_t(std::ceil(t * 25));
                const double match = vezl::test::stillPsnr(still, frames[index]);
                const double later = vezl::test::stillPsnr(still, frames[index + 3]);
                EXPECT_GT(match, 28.0);
                // Beating the frame three later by 3 dB shows the decoder landed on the exact
                // frame, not just a close one.
                EXPECT_GT(match, later + 3.0) << "a later frame matches as well as the right one";
            }
        }
    }
}

TEST(FrameDecodeContext, SnapshotDecodesForwardToTheTimeWhileAThumbnailTakesTheKeyframe)
{
    // Red, lime, blue, white for a second each; keyframes at 0 and 2 s only.
    auto context = openedContext(mediaFixture("colour-steps.mp4"));
    struct Case {
        double t;
        FrameMode mode;
        int r, g, b;
    };
    // Thumbnails at 1.5 and 3.5 show the colours of the keyframes at 0 and 2 s, red and blue,
    // where snapshots at the same times give lime and white. The last two rows test the step from
    // red to lime at 1 s.
    const Case cases[] = {
        {0.5, FrameMode::snapshot, 255, 0, 0},  {1.5, FrameMode::snapshot, 0, 255, 0},
        {2.5, FrameMode::snapshot, 0, 0, 255},  {3.96, FrameMode::snapshot, 255, 255, 255},
        {1.5, FrameMode::thumbnail, 255, 0, 0}, {3.5, FrameMode::thumbnail, 0, 0, 255},
        {0.95, FrameMode::snapshot, 255, 0, 0}, {1.0, FrameMode::snapshot, 0, 255, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.mode) + " at " + std::to_string(c.t));
        const QImage still = context->decodeFrame(c.t, c.mode, 64, std::nullopt, kNever);
        ASSERT_FALSE(still.isNull());
        EXPECT_TRUE(vezl::test::near(vezl::test::pixel(still, still.width() / 2, still.height() / 2), c.r, c.g, c.b))
            << vezl::test::pixel(still, still.width() / 2, still.height() / 2).name().toStdString();
    }
}

TEST(FrameDecodeContext, SizesFollowTheWidthTheBoundAndThePixelAspect)
{
    // The size shrinks to fit inside the bound with its aspect kept, and is never enlarged. So
    // 3840 × 2160 in a 1280 square gives width 1280, and 320 × 180 in 1000 × 90 is held by the
    // height: 90 × 320 / 180 = 160.
    EXPECT_EQ(FrameDecodeContext::clampedWidth(3840, 2160, QSizeF(1280, 1280)), 1280);
    EXPECT_EQ(FrameDecodeContext::clampedWidth(1920, 1080, QSizeF(4000, 4000)), 1920);
    EXPECT_EQ(FrameDecodeContext::clampedWidth(1920, 1080, std::nullopt), 1920);
    // A bound with a zero side is ignored entirely, since its height of 500 would otherwise limit
    // the width.
    EXPECT_EQ(FrameDecodeContext::clampedWidth(1920, 1080, QSizeF(0, 500)), 1920);
    EXPECT_EQ(FrameDecodeContext::clampedWidth(320, 180, QSizeF(1000, 90)), 160); // height binds

    auto context = openedContext(mediaFixture("colour-steps.mp4"));
    struct Case {
        FrameMode mode;
        int width;
        std::optional<QSizeF> bound;
        QSize expected;
    };
    // The 80 × 80 bound gives 80 × 45 because of the 320 × 180 source aspect.
    const Case cases[] = {
        {FrameMode::thumbnail, 3840, std::nullopt, QSize(320, 180)}, // never upscaled
        {FrameMode::thumbnail, 100, std::nullopt, QSize(100, 56)},   // 180 × 100 / 320 = 56.25
        {FrameMode::snapshot, 0, std::nullopt, QSize(320, 180)},
        {FrameMode::snapshot, 0, QSizeF(80, 80), QSize(80, 45)},
    };
    for (const auto& c : cases) {
        const QImage still = context->decodeFrame(0.2, c.mode, c.width, c.bound, kNever);
        EXPECT_EQ(still.size(), c.expected) << toString(c.mode) << " " << c.width;
    }
    // Unlike a snapshot, a thumbnail asked for with width 0 gives a null image.
    EXPECT_TRUE(context->decodeFrame(0.2, FrameMode::thumbnail, 0, std::nullopt, kNever).isNull());
}

TEST(FrameDecodeContext, ToneMappedHDRStaysInSDRRangeWithoutClippingToWhite)
{
    // Grey bands at PQ code 25, 50, 62.5 and 100 %: the plain conversion would show the code
    // values themselves; the tone map brings what lies below the 1000 cd/m² peak into SDR range.
    const auto path = mediaFixture("grey-bands-hdr10.mp4");
    auto context = openedContext(path);
    ASSERT_TRUE(context->isHDR());
    const QImage still = context->decodeFrame(0.5, FrameMode::thumbnail, 320, std::nullopt, kNever);
    ASSERT_EQ(still.size(), QSize(320, 180));
    std::vector<int> bands;
    // Samples the middle row at the centre of each of the four 80-pixel bands across the 320-pixel
    // frame.
    for (const int x : {40, 120, 200, 280}) bands.push_back(vezl::test::pixel(still, x, 90).red());
    EXPECT_LT(bands[0], bands[1]);
    EXPECT_LT(bands[1], bands[2]);
    EXPECT_LT(bands[2], 240) << "a 400 cd/m² grey is clipped to white";
    EXPECT_GT(std::abs(bands[1] - 128), 12) << "the mid band looks untone-mapped";
    // The result must stay close, above 35 dB, to FFmpeg's output through the same tone-map chain.
    EXPECT_GT(vezl::test::stillPsnr(still, vezl::test::ffmpegStill(path, 0.5, brisen::HDRToneMapper::chain(320))),
              35.0);
}

TEST(FrameDecodeContext, BadSourcesFailWithClearErrorsAndPastTheEndGivesNoImage)
{
    vezl::test::TempFolder folder("stills");
    const auto garbage = folder.path() / "garbage.mp4";
    // Fills a file named .mp4 with random bytes, so the extension alone cannot make it open.
    std::ofstream(garbage) << vezl::test::randomBytes(0, 200000, 3);

    EXPECT_THROW(openedContext((folder.path() / "missing.mp4").string()), brisen::DemuxerError);
    EXPECT_THROW(openedContext(garbage.string()), brisen::DemuxerError);
    // An audio-only file fails for stills with its own error kind, and what() gives the kind's
    // name.
    try {
        openedContext(mediaFixture("aac.m4a").string());
        ADD_FAILURE() << "an audio file opened for stills";
    } catch (const FrameDecodeError& e) {
        EXPECT_EQ(e.kind(), FrameDecodeError::Kind::noVideoStream);
        EXPECT_STREQ(e.what(), "noVideoStream");
    }

    auto context = openedContext(mediaFixture("colour-steps.mp4"));
    // Past the end, a snapshot has no frame to reach, while a thumbnail still finds a keyframe
    // before the time. A time of 1e300 likewise gives a null image rather than a throw.
    EXPECT_TRUE(context->decodeFrame(60.0, FrameMode::snapshot, 0, std::nullopt, kNever).isNull());
    EXPECT_FALSE(context->decodeFrame(60.0, FrameMode::thumbnail, 64, std::nullopt, kNever).isNull())
        << "a thumbnail past the end shows the last keyframe";
    EXPECT_TRUE(context->decodeFrame(1e300, FrameMode::snapshot, 0, std::nullopt, kNever).isNull());
    // Failures leave it open and usable.
    EXPECT_FALSE(context->decodeFrame(0.5, FrameMode::snapshot, 0, std::nullopt, kNever).isNull());
    // A cancel check that always answers true stops the decode and gives a null image.
    EXPECT_TRUE(context->decodeFrame(0.5, FrameMode::snapshot, 0, std::nullopt, [] { return true; }).isNull());

    // This context is never opened, so decoding gives a null image.
    FrameDecodeContext closed(mediaFixture("colour-steps.mp4"), {});
    EXPECT_TRUE(closed.decodeFrame(0.5, FrameMode::snapshot, 0, std::nullopt, kNever).isNull());
}

TEST(FrameDecodeContext, NeverOpensWhatTheMediaPointsAt)
{
    // A playlist served over HTTP names segments on the same server: only the playlist is read.
    const auto playlist = mediaFixture("hls-fmp4");
    vezl::test::TestHttpServer server;
    server.serve("/index.m3u8", vezl::test::HttpAnswer::fromFile(playlist, "application/vnd.apple.mpegurl"));
    for (const char* segment : {"/init.mp4", "/seg000.m4s", "/seg001.m4s", "/seg002.m4s"})
        server.serve(segment, vezl::test::HttpAnswer::fromFile(playlist.parent_path() / (segment + 1)));
    // Opening the remote playlist fails, and the loop below checks that no segment was requested
    // along the way.
    EXPECT_ANY_THROW(openedContext(server.url("/index.m3u8")));
    for (const auto& request : server.requests()) EXPECT_EQ(request.path, "/index.m3u8");

    // A local concat list naming a real file beside it opens nothing either.
    vezl::test::TempFolder folder("stills-concat");
    const auto list = folder.path() / "list.ffconcat";
    std::filesystem::copy_file(mediaFixture("colour-steps.mp4"), folder.path() / "clip.mp4");
    std::ofstream(list) << "ffconcat version 1.0\nfile 'clip.mp4'\n";
    // The catch covers both outcomes, a throw on open or on decode, and either way the still must
    // stay null.
    QImage still;
    try {
        auto context = openedContext(list.string());
        still = context->decodeFrame(0.5, FrameMode::snapshot, 0, std::nullopt, kNever);
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(still.isNull()) << "the file the list names was read";
}

TEST(FrameDecodeContext, ByteSourcesOpenWithTheirFormatHintAndAreClosedWithTheContext)
{
    const std::string bytes = vezl::test::fileContents(mediaFixture("colour-steps.mp4"));
    auto reader = std::make_shared<vezl::test::GatedReader>(bytes);
    {
        // The inner scope bounds the context's life, so the check after it shows whether
        // destroying the context closes the reader.
        FrameDecodeContext context(reader, std::string("mp4"));
        EXPECT_EQ(context.url(), "brisen-custom://frame-extractor");
        context.open();
        // At 2.5 s the frame is blue. The 64 × 64 bound gives a 64 × 36 image, so (32, 18) is its
        // centre.
        const QImage still = context.decodeFrame(2.5, FrameMode::snapshot, 0, QSizeF(64, 64), kNever);
        ASSERT_FALSE(still.isNull());
        EXPECT_TRUE(vezl::test::near(vezl::test::pixel(still, 32, 18), 0, 0, 255));
        context.close();
        EXPECT_FALSE(reader->closed()) << "closing the decoder is not releasing the context";
        context.open(); // reopens from scratch
        EXPECT_FALSE(context.decodeFrame(0.5, FrameMode::thumbnail, 32, std::nullopt, kNever).isNull());
    }
    EXPECT_TRUE(reader->closed());
}

TEST(FrameDecodeContext, RecognisesDolbyVisionWithoutABaseLayer)
{
    struct Case {
        std::uint8_t profile;
        std::uint8_t compatibility;
        std::size_t size;
        bool expected;
    };
    // The profile sits in byte 2 of the record and the compatibility in byte 7. Profiles 5 and 10
    // with compatibility 0 count. A non-zero compatibility, profiles 7 and 8 as given, and a
    // 7-byte record do not.
    const Case cases[] = {
        {5, 0, 8, true}, {10, 0, 8, true}, {10, 1, 8, false}, {8, 1, 8, false}, {7, 6, 8, false}, {5, 0, 7, false},
    };
    for (const auto& c : cases) {
        const std::uint8_t record[8] = {1, 0, c.profile, 6, 1, 0, 1, c.compatibility};
        EXPECT_EQ(FrameDecodeContext::isDVNoBaseLayer(record, c.size), c.expected)
            << int(c.profile) << "." << int(c.compatibility) << " size " << c.size;
    }
    // A null record is rejected even with a length of 8.
    EXPECT_FALSE(FrameDecodeContext::isDVNoBaseLayer(nullptr, 8));
}
