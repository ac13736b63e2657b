// Live audio on the own audio-only host, read over http as the load road opens it (the player's
// probe limits, no size, no length): how soon live radio sounds, and whether sound goes on after
// the broadcast's timestamps leap. Sound is read from what reaches the audio device.
#include "engine/Audio/AudioOutput.h"
#include "engine/Audio/AudioPlaybackHost.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/DemuxerOpenProfile.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Scheduler.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/SoundTallySink.h"
#include "tests/support/TaskOutcome.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;
using brisen::AudioPlaybackHost;

namespace {

using SteadyClock = std::chrono::steady_clock;

// The own audio host on a null device that notes the sound it is given.
struct LiveAudioRig {
    std::shared_ptr<vezl::test::SoundTally> sound = std::make_shared<vezl::test::SoundTally>();
    std::shared_ptr<AudioPlaybackHost> host;

    explicit LiveAudioRig(brisen::AudioHostTimings timings = {})
    {
        brisen::PlaybackHostEnvironment environment;
        environment.makeSink = [tally = sound](plat::Clock& clock) {
            return std::make_unique<vezl::test::SoundTallySink>(clock, tally);
        };
        environment.clock = &plat::Clock::system();
        environment.scheduler = &plat::Scheduler::system();
        host = std::make_shared<AudioPlaybackHost>(environment, timings);
    }
    ~LiveAudioRig()
    {
        if (host) host->stop();
    }

    // Opens as the load road does, with the player's probe limits, and plays.
    void play(const std::string& url)
    {
        auto demuxer = std::make_shared<brisen::Demuxer>();
        demuxer->setOpenProfile(brisen::DemuxerOpenProfile::forLoad(12'000'000, 10'000'000));
        demuxer->open(url);
        auto outcome = vezl::test::startCapture(host->load(demuxer, std::nullopt, std::nullopt));
        ASSERT_TRUE(vezl::test::waitUntil([&] { return outcome->done; }, 30s));
        ASSERT_FALSE(outcome->error);
        host->play();
    }
};

} // namespace

// Endless AAC radio in MPEG-TS at the pace of its clock: a tenth of a second of sound within 5 s
// of the open's start.
TEST(AudioPlaybackHostLive, LiveRadioSoundsWithinFiveSeconds)
{
    const std::string body = vezl::test::fileContents(vezl::test::mediaFixture("aac-radio-60s.ts"));
    vezl::test::TestHttpServer server;
    server.serve("/live/user/pass/7.ts", vezl::test::HttpAnswer::bytes(body, "video/mp2t")
                                             .unsized()
                                             .ignoringRange()
                                             .throttled(std::uint64_t(double(body.size()) / 60.0)));
    LiveAudioRig rig;
    const auto start = SteadyClock::now();
    rig.play(server.url("/live/user/pass/7.ts"));
    const bool sounded = vezl::test::waitUntil([&] { return rig.sound->soundFrames > 4800; }, 20s);
    const double after = std::chrono::duration<double>(SteadyClock::now() - start).count();
    std::printf("[ MEASURE  ] live radio: first sound %.2f s after the open began\n", after);
    ASSERT_TRUE(sounded);
    EXPECT_LT(after, 5.0);
}

// The A/V channel of the software host's leap test, its sound played alone: 6 s at the pace of
// its clock, then 6 s whose timestamps lie 4 s on, with no pause in the data (an encoder reset).
// The second piece's tone (880 Hz) sounds within 2 s of its first bytes, and goes on.
TEST(AudioPlaybackHostLive, SoundGoesOnAfterALeapOfTheTimestamps)
{
    const std::string first = vezl::test::fileContents(vezl::test::mediaFixture("h264-aac-live-before-stall.ts"));
    const std::string second = vezl::test::fileContents(vezl::test::mediaFixture("h264-aac-live-after-stall.ts"));
    vezl::test::TestHttpServer server;
    auto leap = std::make_shared<vezl::test::HttpGate>();
    server.serve("/live/1.ts", vezl::test::HttpAnswer::bytes(first + second, "video/mp2t")
                                   .unsized()
                                   .ignoringRange()
                                   .throttled(std::uint64_t(double(first.size()) / 6.0))
                                   .stallAfter(first.size(), leap));
    brisen::AudioHostTimings timings;
    timings.discontinuitySeconds = 2.0;
    LiveAudioRig rig(timings);
    rig.sound->splitHz = 660; // 440 Hz before the leap, 880 Hz after it
    rig.play(server.url("/live/1.ts"));
    ASSERT_TRUE(vezl::test::waitUntil([&] { return leap->waiting() == 1; }, 15s));
    ASSERT_TRUE(vezl::test::waitUntil([&] { return rig.sound->soundFrames > 48000; }, 5s)) << "no sound before";
    leap->open();
    EXPECT_TRUE(vezl::test::waitUntil([&] { return rig.sound->framesAboveSplit > 48000 / 5; }, 2s))
        << "the second piece's sound written: " << rig.sound->framesAboveSplit << " frames";
    const std::int64_t heard = rig.sound->framesAboveSplit;
    vezl::test::spinFor(1s);
    EXPECT_GT(rig.sound->framesAboveSplit - heard, 48000 / 2) << "sound must go on after the leap";
}

// Live radio whose clock steps back 5 s between two pieces with no pause in the data (an encoder
// restart), on the production thresholds: the sound never stops for a second, and the second
// piece's tone (880 Hz) comes and goes on. It used to arrive behind the clock and be dropped for
// good.
TEST(AudioPlaybackHostLive, RadioPlaysOnAcrossAStepBackOfItsClock)
{
    const std::string first = vezl::test::fileContents(vezl::test::mediaFixture("aac-radio-live-before-step.ts"));
    const std::string second = vezl::test::fileContents(vezl::test::mediaFixture("aac-radio-live-back-5s.ts"));
    vezl::test::TestHttpServer server;
    auto step = std::make_shared<vezl::test::HttpGate>();
    server.serve("/live/user/pass/7.ts", vezl::test::HttpAnswer::bytes(first + second, "video/mp2t")
                                             .unsized()
                                             .ignoringRange()
                                             .throttled(std::uint64_t(double(first.size()) / 6.0))
                                             .stallAfter(first.size(), step));
    LiveAudioRig rig;
    rig.sound->splitHz = 660;
    rig.play(server.url("/live/user/pass/7.ts"));
    ASSERT_TRUE(vezl::test::waitUntil([&] { return step->waiting() == 1; }, 15s));
    ASSERT_TRUE(vezl::test::waitUntil([&] { return rig.sound->soundFrames > 48000; }, 5s)) << "no sound before";
    step->open();

    // The longest stretch without sound over the next 4 s.
    const auto start = SteadyClock::now();
    auto lastSound = start;
    std::int64_t heard = rig.sound->soundFrames;
    double longest = 0;
    while (SteadyClock::now() - start < 4s) {
        vezl::test::spinFor(20ms);
        const auto now = SteadyClock::now();
        if (rig.sound->soundFrames != heard) {
            heard = rig.sound->soundFrames;
            lastSound = now;
        }
        longest = std::max(longest, std::chrono::duration<double>(now - lastSound).count());
    }
    std::printf("[ MEASURE  ] radio stepping back 5 s: longest silence %.2f s, %.2f s of the second tone\n", longest,
                double(rig.sound->framesAboveSplit) / 48000);
    EXPECT_LT(longest, 1.0) << "the sound stopped across the step";
    const std::int64_t secondTone = rig.sound->framesAboveSplit;
    EXPECT_GT(secondTone, 48000 / 2) << "the second piece's sound";
    vezl::test::spinFor(1s);
    EXPECT_GT(rig.sound->framesAboveSplit - secondTone, 48000 / 2) << "sound must go on after the step";
}
