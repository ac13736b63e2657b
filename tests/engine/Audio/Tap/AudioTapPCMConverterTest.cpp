/*
 * Checks AudioTapPCMConverter, which turns engine sample buffers of any rate and channel count
 * into mono 48 kHz tap buffers stamped with the source's time. The first buffer after a start, and
 * any jump in time of more than a quarter second either way, is marked as a discontinuity. Sound
 * is judged by ear-free measures from TapTestKit: frequency by zero crossings and level by RMS.
 * Changes of format restart the conversion without a discontinuity, and malformed input yields
 * nothing and leaves the converter ready for the next good buffer.
 */
#include "engine/Audio/Tap/AudioTapPCMConverter.h"

#include "tests/engine/Audio/Tap/TapTestKit.h"

#include <gtest/gtest.h>

using brisen::AudioSampleBuffer;
using brisen::AudioTapPCMConverter;

namespace {

// The offset continues the sine's phase, so buffers converted one after another join into one
// unbroken tone.
AudioSampleBuffer toneBuffer(double pts, int rate, int channels, std::size_t frames, std::size_t offset = 0)
{
    AudioSampleBuffer b;
    b.pts = pts;
    b.sampleRate = rate;
    b.channels = channels;
    b.samples = tap_test::sine(1000, rate, channels, frames, 0.5f, offset);
    return b;
}

} // namespace

TEST(AudioTapPCMConverter, StereoAt44100BecomesMonoAt48000StampedWithItsTime)
{
    AudioTapPCMConverter converter;
    std::vector<float> out;
    std::vector<brisen::AudioTapBuffer> all;
    // 43 buffers of 1024 frames at 44100 Hz come to 44032 / 44100, about 0.998 s.
    for (int i = 0; i < 43; ++i) { // about one second
        // Each pts moves on by exactly the previous buffer's length, 1024 / 44100 s, so no gap is
        // ever seen.
        auto buffers = converter.convert(toneBuffer(5.0 + i * 1024 / 44100.0, 44100, 2, 1024, std::size_t(i) * 1024));
        ASSERT_EQ(buffers.size(), 1u) << i;
        all.push_back(buffers[0]);
    }
    EXPECT_DOUBLE_EQ(all[0].sourceTime, 5.0);
    EXPECT_TRUE(all[0].discontinuity);
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_FALSE(all[i].discontinuity) << i;
    // Each 1024-frame buffer yields about 1115 output samples (the resampler keeps a few back).
    EXPECT_NEAR(double(all[5].frameLength()), 1024 * 48000.0 / 44100.0, 3);
    const auto samples = tap_test::joined(all);
    // 44032 input frames scaled by 48000 / 44100 give about 47926 output samples; the tolerance of
    // 64 covers what the resampler still holds back.
    EXPECT_NEAR(double(samples.size()), 43 * 1024 * 48000.0 / 44100.0, 64);
    EXPECT_NEAR(tap_test::zeroCrossingHz(samples, 48000, 480), 1000.0, 2.0);
    // The same tone on both channels keeps its level in the mono mix (a sine of 0.5: RMS 0.354).
    EXPECT_NEAR(tap_test::rms(samples, 480), 0.5 / std::sqrt(2.0), 0.01);
}

TEST(AudioTapPCMConverter, AGapOfMoreThanAQuarterSecondIsADiscontinuity)
{
    struct Case {
        double gap;
        bool discontinuity;
    };
    // Gaps of 0 and 0.2 s stay under the quarter second; 0.3 s is over it, and a backward jump of
    // 0.3 s counts as well.
    for (const Case c : {Case{0.0, false}, Case{0.2, false}, Case{0.3, true}, Case{-0.3, true}}) {
        // A fresh converter for each case, so every case starts from the same first-buffer state.
        AudioTapPCMConverter converter;
        // 1024 frames at 48000 Hz last about 0.0213 s; adding this to the first pts makes a gap of
        // 0 exactly contiguous.
        const double length = 1024 / 48000.0;
        ASSERT_EQ(converter.convert(toneBuffer(10.0, 48000, 2, 1024)).size(), 1u);
        const auto second = converter.convert(toneBuffer(10.0 + length + c.gap, 48000, 2, 1024));
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0].discontinuity, c.discontinuity) << "gap " << c.gap;
    }
}

TEST(AudioTapPCMConverter, AChangeOfRateOrChannelsStartsAFreshConversion)
{
    AudioTapPCMConverter converter;
    EXPECT_EQ(converter.convert(toneBuffer(0.0, 48000, 2, 4800)).size(), 1u);
    // 0.1 s is where 4800 frames at 48000 Hz end, so the rate change arrives on time and is not
    // flagged.
    const auto at44 = converter.convert(toneBuffer(0.1, 44100, 2, 4410));
    ASSERT_EQ(at44.size(), 1u);
    EXPECT_FALSE(at44[0].discontinuity);
    const auto six = converter.convert(toneBuffer(0.2, 44100, 6, 4410));
    ASSERT_EQ(six.size(), 1u);
    // 4410 frames at 44100 Hz are 0.1 s, about 4800 mono samples at 48 kHz; over 4000 shows that
    // six channels are mixed down to one sample per frame.
    EXPECT_GT(six[0].frameLength(), 4000u);
}

TEST(AudioTapPCMConverter, BuffersThatCannotBeConvertedYieldNothing)
{
    AudioTapPCMConverter converter;
    AudioSampleBuffer empty;
    empty.sampleRate = 48000;
    empty.channels = 2;
    AudioSampleBuffer ragged = toneBuffer(0, 48000, 2, 100);
    // 199 samples over two channels are not a whole number of frames.
    ragged.samples.pop_back(); // not a whole frame
    AudioSampleBuffer noRate = toneBuffer(0, 0, 2, 100);
    for (const auto& bad : {empty, ragged, noRate}) EXPECT_TRUE(converter.convert(bad).empty());
    // The next good buffer converts normally and is the first, so a discontinuity.
    const auto good = converter.convert(toneBuffer(3.0, 48000, 2, 1024));
    ASSERT_EQ(good.size(), 1u);
    EXPECT_TRUE(good[0].discontinuity);
}
