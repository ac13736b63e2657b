/*
 * Tests two still converters for HDR frames. HDRToneMapper runs a PQ frame through a filter graph
 * into an RGBA frame of a requested width. DolbyVisionStillConverter turns a frame carrying Dolby
 * Vision colour metadata into a QImage. flatFrame builds frames of one flat colour, so the centre
 * pixel stands for the whole picture, and attachDoviMetadata adds identity matrices so sample
 * values pass straight through as LMS. The checks cover output format and size, the brightness
 * order of greys, refusal of unusable frames, the log line for a graph that cannot be built, and
 * row-major matrix products.
 */
#include "engine/Decoder/CodecHandles.h"
#include "engine/FrameExtractor/DolbyVisionStillConverter.h"
#include "engine/FrameExtractor/HDRToneMapper.h"
#include "tests/support/EngineLogCapture.h"

extern "C" {
#include <libavutil/dovi_meta.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <cstring>

using brisen::DolbyVisionStillConverter;
using brisen::FramePtr;
using brisen::HDRToneMapper;

namespace {

// A 10-bit 4:2:0 frame of one colour (code values), tagged BT.2020 with the given transfer.
FramePtr flatFrame(int width, int height, int y, int cb, int cr, AVColorTransferCharacteristic trc,
                   AVPixelFormat format = AV_PIX_FMT_YUV420P10LE)
{
    FramePtr frame(av_frame_alloc());
    // Format, size and colour tags are set before allocation, because av_frame_get_buffer sizes
    // the planes from format, width and height.
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->color_trc = trc;
    frame->color_primaries = AVCOL_PRI_BT2020;
    frame->colorspace = AVCOL_SPC_BT2020_NCL;
    frame->color_range = AVCOL_RANGE_MPEG;
    // If allocation fails the result is null.
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    // Only the 10-bit 4:2:0 layout is filled. Other formats come back with their planes as
    // allocated, which is enough for a frame meant to be refused.
    if (format != AV_PIX_FMT_YUV420P10LE) return frame;
    const int values[3] = {y, cb, cr};
    for (int plane = 0; plane < 3; ++plane) {
        // In 4:2:0 the chroma planes are half size both ways: a 64 × 36 frame has 32 × 18 Cb and
        // Cr samples.
        const int rows = plane == 0 ? height : height / 2;
        const int columns = plane == 0 ? width : width / 2;
        for (int r = 0; r < rows; ++r) {
            // Rows are stepped by linesize, which can exceed the width because of padding. Each
            // 10-bit sample fills a 16-bit word.
            auto* row = reinterpret_cast<std::uint16_t*>(frame->data[plane] + r * frame->linesize[plane]);
            for (int c = 0; c < columns; ++c) row[c] = std::uint16_t(values[plane]);
        }
    }
    return frame;
}

// Attaches Dolby Vision colour metadata: identity matrices (so the samples are taken as LMS
// directly), no offsets, the given base-layer depth.
void attachDoviMetadata(AVFrame& frame, int depth)
{
    std::size_t size = 0;
    AVDOVIMetadata* meta = av_dovi_metadata_alloc(&size);
    // The base-layer depth is what the refusal test varies; a depth of 0 gives a frame the
    // converter rejects.
    av_dovi_get_header(meta)->bl_bit_depth = std::uint8_t(depth);
    AVDOVIColorMetadata* colour = av_dovi_get_color(meta);
    for (int i = 0; i < 9; ++i) {
        // i % 4 == 0 picks indices 0, 4 and 8, the diagonal of a row-major 3 × 3, so both matrices
        // are identity.
        colour->ycc_to_rgb_matrix[i] = AVRational{i % 4 == 0 ? 1 : 0, 1};
        colour->rgb_to_lms_matrix[i] = AVRational{i % 4 == 0 ? 1 : 0, 1};
    }
    for (auto& offset : colour->ycc_to_rgb_offset) offset = AVRational{0, 1};
    // The metadata is wrapped with the size av_dovi_metadata_alloc reported, so the frame's side
    // data owns the block and frees it with the frame.
    AVBufferRef* buffer =
        av_buffer_create(reinterpret_cast<std::uint8_t*>(meta), size, av_buffer_default_free, nullptr, 0);
    ASSERT_NE(av_frame_new_side_data_from_buf(&frame, AV_FRAME_DATA_DOVI_METADATA, buffer), nullptr);
}

} // namespace

TEST(HDRToneMapper, MapsAPQFrameToAnRGBAFrameOfTheTargetWidth)
{
    // Code 512 of 1023 is about half the PQ signal range.
    FramePtr frame = flatFrame(3840, 2160, 512, 512, 512, AVCOL_TRC_SMPTE2084); // half the PQ range
    ASSERT_TRUE(frame);
    // An unset sample aspect ratio reaches the filter source as 1/1.
    EXPECT_NE(HDRToneMapper::sourceArguments(*frame, {1, 90000}).find(":pixel_aspect=1/1"), std::string::npos);
    // 3840 × 2160 scaled to width 320 keeps 16:9, so the height is 320 × 9 / 16 = 180.
    FramePtr mapped = HDRToneMapper::toneMap(frame.get(), 320, {1, 90000});
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->format, AV_PIX_FMT_RGBA);
    EXPECT_EQ(mapped->width, 320);
    EXPECT_EQ(mapped->height, 180);
    // Row 90 and column 160 are the centre pixel. Each RGBA pixel takes 4 bytes, so its red byte
    // sits at 160 × 4 in that row.
    const std::uint8_t* centre = mapped->data[0] + 90 * mapped->linesize[0] + 160 * 4;
    EXPECT_GT(centre[0], 40);  // about 92 cd/m²: a visible grey,
    EXPECT_LT(centre[0], 230); // not white
    EXPECT_NE(frame->data[0], nullptr) << "the caller's frame must stay intact";

    frame->sample_aspect_ratio = AVRational{4, 3};
    EXPECT_NE(HDRToneMapper::sourceArguments(*frame, {1, 1000}).find("time_base=1/1000:pixel_aspect=4/3"),
              std::string::npos);
}

TEST(HDRToneMapper, AGraphThatCannotBeBuiltLogsTheChainAndGivesNothing)
{
    vezl::test::EngineLogCapture log;
    FramePtr frame = flatFrame(64, 36, 512, 512, 512, AVCOL_TRC_SMPTE2084);
    // This overload takes the filter chain itself, and the unknown filter name makes parsing fail.
    EXPECT_FALSE(HDRToneMapper::toneMap(frame.get(), {1, 90000}, "nosuchfilter=w=2,format=pix_fmts=rgba"));
    const auto lines = log.matching("[HDRToneMap] parse_ptr failed ret=");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" chain=nosuchfilter=w=2,format=pix_fmts=rgba"), std::string::npos);
}

TEST(DolbyVisionStillConverter, ConvertsIPTPQSamplesThroughTheColourMetadata)
{
    // Identity metadata: the samples are the non-linear LMS values; equal L, M and S is a grey.
    struct Case {
        int code;   // 10-bit sample in all three planes
        bool black; // all non-linear values 0
    };
    // The codes span the 10-bit range, and each non-black case must come out brighter than the one
    // before.
    const Case cases[] = {{0, true}, {400, false}, {600, false}, {1023, false}};
    // The start sits below any green value, so the first grey passes the order check.
    int previous = -1;
    for (const auto& c : cases) {
        FramePtr frame = flatFrame(64, 36, c.code, c.code, c.code, AVCOL_TRC_SMPTE2084);
        attachDoviMetadata(*frame, 10);
        // Width 0 keeps the frame's own size and 1/1 means square pixels, so the image is 64 × 36.
        const QImage image = DolbyVisionStillConverter::makeImage(*frame, 0, AVRational{1, 1});
        ASSERT_EQ(image.size(), QSize(64, 36));
        const QColor centre = image.pixelColor(32, 18);
        if (c.black) {
            EXPECT_EQ(centre, QColor(0, 0, 0));
            continue;
        }
        // Grey in, grey out (within rounding of the fixed matrices), brighter with the code.
        EXPECT_LE(std::abs(centre.red() - centre.green()), 3);
        EXPECT_LE(std::abs(centre.blue() - centre.green()), 3);
        EXPECT_GT(centre.green(), previous);
        previous = centre.green();
    }
}

TEST(DolbyVisionStillConverter, RefusesFramesItCannotReadAndSizesAsAsked)
{
    FramePtr plain = flatFrame(64, 36, 400, 400, 400, AVCOL_TRC_SMPTE2084);
    // Each frame lacks one thing the converter needs and must give a null image.
    EXPECT_TRUE(DolbyVisionStillConverter::makeImage(*plain, 0, {1, 1}).isNull()) << "no metadata";
    FramePtr eightBit = flatFrame(64, 36, 0, 0, 0, AVCOL_TRC_SMPTE2084, AV_PIX_FMT_YUV420P);
    attachDoviMetadata(*eightBit, 10);
    EXPECT_TRUE(DolbyVisionStillConverter::makeImage(*eightBit, 0, {1, 1}).isNull()) << "wrong format";
    FramePtr noDepth = flatFrame(64, 36, 400, 400, 400, AVCOL_TRC_SMPTE2084);
    attachDoviMetadata(*noDepth, 0);
    EXPECT_TRUE(DolbyVisionStillConverter::makeImage(*noDepth, 0, {1, 1}).isNull()) << "depth 0";

    struct Case {
        int frameWidth, frameHeight, width;
        AVRational sar;
        QSize expected;
    };
    const Case cases[] = {
        {384, 216, 0, {1, 1}, {384, 216}}, {384, 216, 500, {1, 1}, {384, 216}}, {384, 216, 192, {1, 1}, {192, 108}},
        {192, 108, 96, {4, 3}, {96, 41}}, // 108 × 96 × 3 / (192 × 4) = 40.5, halves away from zero
        {192, 108, 96, {0, 1}, {96, 54}}, // an unset ratio counts as square
    };
    for (const auto& c : cases) {
        FramePtr frame = flatFrame(c.frameWidth, c.frameHeight, 400, 400, 400, AVCOL_TRC_SMPTE2084);
        attachDoviMetadata(*frame, 10);
        EXPECT_EQ(DolbyVisionStillConverter::makeImage(*frame, c.width, c.sar).size(), c.expected)
            << c.frameWidth << " at " << c.width;
    }
}

TEST(DolbyVisionStillConverter, MultipliesMatricesRowMajor)
{
    const DolbyVisionStillConverter::Matrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const DolbyVisionStillConverter::Matrix m{1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(DolbyVisionStillConverter::matMul(identity, m), m);
    EXPECT_EQ(DolbyVisionStillConverter::matMul(m, identity), m);
    // Row-major: entry (0,0) of m × m is 1·1 + 2·4 + 3·7 = 30, and entry (0,1) is 1·2 + 2·5 + 3·8
    // = 36.
    const DolbyVisionStillConverter::Matrix squared{30, 36, 42, 66, 81, 96, 102, 126, 150};
    EXPECT_EQ(DolbyVisionStillConverter::matMul(m, m), squared);
}
