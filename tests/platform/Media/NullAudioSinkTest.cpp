/*
 * Drives NullAudioSink with a FakeClock. A 0.5 s buffer at 48 kHz holds 24000 frames, and 100 ms
 * plays 4800 of them. A rate of 0 is refused and pausing freezes the count. Played frames never
 * pass written ones, volume is capped at 1, and a stopped sink accepts nothing.
 */
#include "platform/Dispatch/FakeClock.h"
#include "platform/Media/NullAudioSink.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

TEST(NullAudioSink, ConsumesSamplesInRealTimeAndNeverPastWhatWasWritten)
{
    plat::FakeClock clock;
    plat::NullAudioSink sink(clock, 0.5);
    EXPECT_TRUE(sink.isNull());
    EXPECT_FALSE(sink.start(0, 2));
    ASSERT_TRUE(sink.start(48000, 2));
    std::vector<float> buf(2 * 48000);
    EXPECT_EQ(sink.write(buf.data(), 48000), 24000u); // half a second of room
    EXPECT_EQ(sink.framesFree(), 0u);
    clock.advance(100ms);
    EXPECT_EQ(sink.framesPlayed(), 4800);
    EXPECT_EQ(sink.framesFree(), 4800u);

    sink.setPaused(true);
    clock.advance(1s);
    EXPECT_EQ(sink.framesPlayed(), 4800);
    sink.setPaused(false);
    clock.advance(1s); // an underrun: the clock stops where the audio ran out
    EXPECT_EQ(sink.framesPlayed(), 24000);
    EXPECT_EQ(sink.write(buf.data(), 100), 100u);
    clock.advance(1ms);
    // At 48 kHz, 1 ms is 48 frames, so the count goes from 24000 to 24048.
    EXPECT_EQ(sink.framesPlayed(), 24048);

    sink.setVolume(3.0f);
    EXPECT_EQ(sink.volume(), 1.0f);
    sink.stop();
    EXPECT_EQ(sink.write(buf.data(), 10), 0u);
}
