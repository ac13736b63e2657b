// The loopback reader over real remux sessions: the segments the session stores decode back to
// the source's tone, 48 kHz mono, in source-time order.
#include "engine/Audio/Tap/LoopbackAudioReader.h"

#include "tests/engine/Audio/Tap/TapTestKit.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <atomic>

using brisen::LoopbackAudioReader;
using vezl::test::mediaFixture;

namespace {

struct SourceCase {
    const char* fixture;
    std::optional<int32_t> audioIndex;
    const char* codec;
    double seconds;            // audio the source holds
    std::optional<double> rms; // the level a stereo tone keeps in the mono mix
};

// lavfi's sine has an amplitude of 1/8; ffmpeg spreads the mono tone over two channels at -3 dB,
// and the tap's mono mix of two equal channels keeps that level.
const double stereoToneRMS = 0.125 * std::sqrt(0.5) / std::sqrt(2.0);

} // namespace

TEST(LoopbackAudioReaderSession, TheStoredSegmentsDecodeBackToTheSourceTone)
{
    const SourceCase cases[] = {
        {"h264-aac-10s.mp4", std::nullopt, "AAC copied", 10.0, stereoToneRMS},
        {"hevc10-eac3.mkv", std::nullopt, "E-AC-3 5.1 copied", 6.0, std::nullopt},
        {"h264-bridge-audio.mkv", 2, "Opus through the audio bridge", 6.0, stereoToneRMS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        tap_test::TapSession session(mediaFixture(c.fixture).string(), c.audioIndex);
        auto playhead = std::make_shared<std::atomic<double>>(0.0);
        auto out = std::make_shared<tap_test::Collected>();
        auto reader = LoopbackAudioReader::create(session.dependencies(playhead, out));
        reader->start();
        // The reader leads the playhead by 10 s, so the whole (short) source comes out.
        ASSERT_TRUE(vezl::test::eventually([&] { return out->samples() >= std::size_t((c.seconds - 0.3) * 48000); }))
            << out->samples();
        reader->stop();
        const auto buffers = out->snapshot();
        ASSERT_FALSE(buffers.empty());
        EXPECT_TRUE(buffers.front().discontinuity);
        EXPECT_NEAR(buffers.front().sourceTime, 0.0, 0.1);
        for (std::size_t i = 1; i < buffers.size(); ++i) {
            const double end = buffers[i - 1].sourceTime + double(buffers[i - 1].frameLength()) / 48000.0;
            EXPECT_NEAR(buffers[i].sourceTime, end, 0.05) << i;
            EXPECT_FALSE(buffers[i].discontinuity) << i;
        }
        const auto samples = tap_test::joined(buffers);
        EXPECT_LE(double(samples.size()) / 48000.0, c.seconds + 0.2);
        EXPECT_NEAR(tap_test::zeroCrossingHz(samples, 48000, 4800), 440.0, 2.0);
        const double level = tap_test::rms(samples, 4800);
        // (The 5.1 tone sits in the centre channel alone, which the mono mix lowers.)
        if (c.rms) {
            EXPECT_NEAR(level, *c.rms, *c.rms * 0.1);
        } else {
            EXPECT_GT(level, 0.01);
        }
        // The level holds over the whole source: no silent or doubled stretch.
        for (std::size_t at = 4800; at + 48000 <= samples.size(); at += 48000) {
            const double second =
                tap_test::rms(std::vector<float>(samples.begin() + long(at), samples.begin() + long(at + 48000)));
            EXPECT_NEAR(second, level, level * 0.15) << "second at " << at / 48000.0;
        }
    }
}

TEST(LoopbackAudioReaderSession, ASourceWithoutAudioYieldsNothing)
{
    tap_test::TapSession session(mediaFixture("h264-sparse-keys.mkv").string());
    auto playhead = std::make_shared<std::atomic<double>>(0.0);
    auto out = std::make_shared<tap_test::Collected>();
    auto reader = LoopbackAudioReader::create(session.dependencies(playhead, out));
    ASSERT_TRUE(vezl::test::eventually([&] { return session.cache->highestStoredIndex() >= 1; }));
    for (int i = 0; i < 4; ++i) reader->runOnce();
    EXPECT_EQ(out->samples(), 0u);
}
