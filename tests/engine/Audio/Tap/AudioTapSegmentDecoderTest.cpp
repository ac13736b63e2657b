/*
 * Tests AudioTapSegmentDecoder, which decodes an fMP4 init segment plus one media segment into
 * chunks of 48 kHz samples, each stamped with its time. Three HLS segments are decoded in turn
 * with one decoder: every chunk but the last holds at least 4800 samples, chunks follow one
 * another without gaps, and each segment carries on from where the last one ended. Pitch and level
 * are checked through TapTestKit. PacketBalanceTracker is read before and after decoding to show
 * that no packets are left allocated. Bytes that are not audio give no chunks, and AudioTapDecoder
 * refuses a null stream.
 */
#include "engine/Audio/Tap/AudioTapSegmentDecoder.h"

#include "engine/Audio/Tap/AudioTapDecoder.h"
#include "engine/Diagnostics/PacketBalanceTracker.h"
#include "tests/engine/Audio/Tap/TapTestKit.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

using brisen::AudioTapSegmentDecoder;
using vezl::test::fileContents;
using vezl::test::mediaFixture;

namespace {

// The segments sit in the same folder as the hls-fmp4 fixture.
std::string hlsFile(const std::string& name) { return fileContents(mediaFixture("hls-fmp4").parent_path() / name); }

} // namespace

TEST(AudioTapSegmentDecoder, ASegmentDecodesToChunksOfAtLeastATenthOfASecondOnItsOwnTimeline)
{
    // The count is read before decoding and compared at the end, so any packet decoding leaves
    // allocated shows up as a difference.
    const auto outstanding = brisen::PacketBalanceTracker::outstanding();
    const std::string init = hlsFile("init.mp4");
    AudioTapSegmentDecoder decoder;
    // -1 means no segment has been decoded yet.
    double previousEnd = -1;
    for (const char* name : {"seg000.m4s", "seg001.m4s", "seg002.m4s"}) {
        const auto chunks = decoder.decode(init, hlsFile(name));
        ASSERT_FALSE(chunks.empty()) << name;
        std::size_t total = 0;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            total += chunks[i].buffer.size();
            if (i + 1 < chunks.size()) {
                // Only the last chunk of a segment may be shorter, since it holds whatever
                // remains.
                EXPECT_GE(chunks[i].buffer.size(), 4800u) << name << " chunk " << i;
            }
            if (i > 0) {
                // Each chunk starts where the previous one ends: its time plus its sample count
                // over 48000, within 1e-6 s.
                EXPECT_NEAR(chunks[i].ptsSeconds,
                            chunks[i - 1].ptsSeconds + double(chunks[i - 1].buffer.size()) / 48000.0, 1e-6);
            }
        }
        // About two seconds of 48 kHz audio per segment, following the previous segment.
        EXPECT_NEAR(double(total) / 48000.0, 2.0, 0.1) << name;
        if (previousEnd >= 0) {
            // Across segment boundaries a looser 0.05 s is allowed.
            EXPECT_NEAR(chunks.front().ptsSeconds, previousEnd, 0.05) << name;
        }
        previousEnd = chunks.back().ptsSeconds + double(chunks.back().buffer.size()) / 48000.0;
        const auto samples = tap_test::joined([&] {
            std::vector<brisen::AudioTapBuffer> b;
            // Chunks are wrapped as tap buffers so the kit's join helper can concatenate them.
            for (const auto& c : chunks) b.push_back({c.buffer, c.ptsSeconds, false});
            return b;
        }());
        EXPECT_NEAR(tap_test::zeroCrossingHz(samples, 48000, 2048), 440.0, 2.0) << name;
        // lavfi's sine (amplitude 1/8) spread over two channels at -3 dB; AAC keeps the level.
        EXPECT_NEAR(tap_test::rms(samples, 2048), 0.125 * std::sqrt(0.5) / std::sqrt(2.0), 0.005) << name;
    }
    EXPECT_EQ(brisen::PacketBalanceTracker::outstanding(), outstanding);
}

TEST(AudioTapSegmentDecoder, BytesThatAreNotAudioYieldNothing)
{
    const std::string init = hlsFile("init.mp4");
    const std::string segment = hlsFile("seg001.m4s");
    struct Case {
        const char* what;
        std::string init;
        std::string segment;
    };
    const Case cases[] = {
        {"garbage segment", init, vezl::test::randomBytes(0, 40000, 7)},
        {"garbage init", vezl::test::randomBytes(0, 800, 8), segment},
        {"empty", "", ""},
        {"truncated segment", init, segment.substr(0, 200)},
    };
    // A fresh decoder for each case, so no case depends on what an earlier one left behind.
    for (const auto& c : cases) EXPECT_TRUE(AudioTapSegmentDecoder().decode(c.init, c.segment).empty()) << c.what;
}

TEST(AudioTapDecoder, OpenRefusesStreamsItCannotDecode)
{
    // Opening with no stream throws the decoder's own error type.
    EXPECT_THROW(brisen::AudioTapDecoder().open(nullptr), brisen::AudioTapDecoder::TapDecoderError);
    brisen::AudioTapDecoder unopened;
    // Draining a decoder that was never opened returns nothing instead of failing.
    EXPECT_TRUE(unopened.drain().empty());
}
