/*
 * Exercises the hardware video decoder on fixture streams opened with OpenedMedia. open() takes a
 * stream and a callback called for each decoded frame, decode() takes packets in file order and
 * nullptr to drain, and close() returns the backend to none. A refused stream makes open throw
 * VideoDecoderError with a kind and a message, and leaves no backend. Where HardwareDecodeSupport
 * reports no HEVC support, the tests expect the same stream to decode in software.
 */
#include "engine/Decoder/HardwareDecodeSupport.h"
#include "engine/Decoder/HardwareVideoDecoder.h"

#include "tests/engine/Decoder/DecoderTestKit.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <set>

using brisen::HardwareVideoDecoder;
using brisen::VideoDecoderError;
using brisen::VideoFrame;
using vezl::test::mediaFixture;
using vezl::test::OpenedMedia;

TEST(HardwareVideoDecoder, RefusesOtherCodecsAndHEVCWithoutParameterSets)
{
    OpenedMedia h264(mediaFixture("h264-aac.mp4"), AVMEDIA_TYPE_VIDEO);
    OpenedMedia hevc(mediaFixture("hevc-main10-sdr.mp4"), AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(h264.ok() && hevc.ok());
    HardwareVideoDecoder decoder;
    // Opening H.264 must throw unsupportedCodec, with a message naming the codec by FFmpeg's
    // numeric id.
    try {
        decoder.open(h264.stream(), nullptr);
        FAIL() << "opened H.264";
    } catch (const VideoDecoderError& error) {
        EXPECT_EQ(error.kind(), VideoDecoderError::Kind::unsupportedCodec);
        EXPECT_STREQ(error.what(), "Unsupported video codec (id: 27)");
    }

    // A bare stream holding a copy of the HEVC parameters without their extradata, so the missing
    // parameter sets are the only difference from the real stream.
    AVStream bare{};
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    ASSERT_GE(avcodec_parameters_copy(parameters, hevc.stream()->codecpar), 0);
    av_freep(&parameters->extradata);
    parameters->extradata_size = 0;
    bare.codecpar = parameters;
    bare.time_base = hevc.stream()->time_base;
    try {
        decoder.open(&bare, nullptr);
        FAIL() << "opened HEVC without extradata";
    } catch (const VideoDecoderError& error) {
        EXPECT_EQ(error.kind(), VideoDecoderError::Kind::noExtradata);
        EXPECT_STREQ(error.what(), "Missing codec extradata");
    }
    EXPECT_EQ(decoder.backend(), HardwareVideoDecoder::Backend::none);
    // Freed only now because bare.codecpar points at these parameters until the last open attempt.
    avcodec_parameters_free(&parameters);
}

// Without a VAAPI device (CI) the same stream decodes in software and the decoder says so.
TEST(HardwareVideoDecoder, DecodesHDR10InTenBitsWithItsColourTagsAndReportsTheBackend)
{
    vezl::test::EngineLogCapture log;
    OpenedMedia media(mediaFixture("hevc-hdr10.mp4"), AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(media.ok());
    std::vector<std::shared_ptr<VideoFrame>> frames;
    bool sawHDR10Plus = false;
    HardwareVideoDecoder decoder;
    decoder.open(media.stream(), [&](std::shared_ptr<VideoFrame> frame, auto, auto hdr10Plus) {
        frames.push_back(std::move(frame));
        sawHDR10Plus |= hdr10Plus.has_value();
    });
    // The expected backend follows HardwareDecodeSupport, so the test passes both with and without
    // a VAAPI device.
    const auto expected = brisen::HardwareDecodeSupport::canDecode(AV_CODEC_ID_HEVC)
        ? HardwareVideoDecoder::Backend::vaapi
        : HardwareVideoDecoder::Backend::software;
    EXPECT_EQ(decoder.backend(), expected);
    media.forEachPacket([&](AVPacket* packet) { decoder.decode(packet); });
    // nullptr drains the frames the decoder still holds. The whole fixture must then have produced
    // 50 frames.
    decoder.decode(nullptr);
    ASSERT_EQ(frames.size(), 50u);
    EXPECT_FALSE(sawHDR10Plus);
    const VideoFrame& first = *frames.front();
    EXPECT_EQ(first.pixelFormat(), VideoFrame::PixelFormat::p010);
    EXPECT_EQ(first.colorTags.transfer, "smpte2084");
    EXPECT_EQ(first.colorTags.primaries, "bt2020");
    EXPECT_EQ(first.colorTags.matrix, "bt2020");
    // Exactly one "opened" log line must appear, and its tail must name the backend as toString
    // spells it.
    const auto opened = log.matching("[HardwareVideoDecoder] opened HEVC 320x180 10-bit transfer=16 on ");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find(HardwareVideoDecoder::toString(expected)), std::string::npos);
    decoder.close();
    // close() must reset the backend to none.
    EXPECT_EQ(decoder.backend(), HardwareVideoDecoder::Backend::none);
}

TEST(HardwareVideoDecoder, SizeChangeMidStreamGivesPicturesOfBothSizes)
{
    OpenedMedia media(mediaFixture("hevc-two-encodes.mkv"), AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(media.ok());
    std::set<std::pair<int, int>> sizes;
    int pictures = 0;
    HardwareVideoDecoder decoder;
    // The callback keeps only each frame's size and a count; it ignores the other arguments.
    decoder.open(media.stream(), [&](std::shared_ptr<VideoFrame> frame, auto, auto) {
        sizes.insert({frame->width(), frame->height()});
        ++pictures;
    });
    media.forEachPacket([&](AVPacket* packet) { decoder.decode(packet); });
    decoder.decode(nullptr);
    EXPECT_EQ(pictures, 50);
    // Both encodes' sizes must appear, and no frame may be lost across the size change: 50 in all.
    EXPECT_EQ(sizes, (std::set<std::pair<int, int>>{{320, 180}, {256, 144}}));
}
