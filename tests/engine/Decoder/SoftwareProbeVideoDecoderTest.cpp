/*
 * Runs the software decode probe on two fixtures, giving it a factory that builds a
 * SoftwareProbeVideoDecoder. Each run must open, decode at least one frame, and report the first
 * frame's size and its pixel format as the probe's text. NV12 is expected for the MPEG-2 stream
 * and P010 for the HDR10 HEVC stream.
 */
#include "engine/Decoder/SoftwareProbeVideoDecoder.h"

#include "engine/Demuxer/SoftwareDecodeProbe.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

using brisen::SoftwareDecodeProbe;
using brisen::SoftwareProbeVideoDecoder;

TEST(SoftwareProbeVideoDecoder, TheProbeDecodesRealMediaThroughIt)
{
    struct Case {
        const char* fixture;
        std::uint32_t format;
        int width;
        int height;
    };
    for (const Case& c : {Case{"mpeg2-interlaced.ts", SoftwareProbeVideoDecoder::kNV12, 352, 288},
                          Case{"hevc-hdr10.mkv", SoftwareProbeVideoDecoder::kP010, 320, 180}}) {
        SCOPED_TRACE(c.fixture);
        // The lambda hands the probe a new decoder each time it calls the factory. The result
        // carries open status, any error text, and first-frame details.
        const auto result = SoftwareDecodeProbe::run(vezl::test::mediaFixture(c.fixture).string(), 60, {},
                                                     [] { return std::make_unique<SoftwareProbeVideoDecoder>(); });
        EXPECT_TRUE(result.openSucceeded) << result.openError.value_or("");
        EXPECT_GT(result.framesDecoded, 0);
        EXPECT_EQ(result.firstFramePixelFormat, SoftwareDecodeProbe::pixelFormatText(c.format));
        EXPECT_EQ(result.firstFrameWidth, c.width);
        EXPECT_EQ(result.firstFrameHeight, c.height);
    }
}
