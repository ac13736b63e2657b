// Live channels on the software host whose timestamps leap while they play: a server that stalls
// and then goes on at its live edge, served at the pace of its clock from a loopback server.
// Sound is read from what reaches the audio device (not the clock, which runs over silence), and
// pictures from what the frame hub shows.
#include "tests/engine/Native/SoftwareHostRig.h"

#include "platform/Media/AudioOutputSink.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/SoundTallySink.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace std::chrono_literals;
using namespace vezl::test;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Shorter than the stall, so the leap it leaves in the timestamps counts as a discontinuity.
constexpr double kDiscontinuitySeconds = 2.0;
// The server's stall; the second piece's clock starts this much after the first's end.
constexpr auto kStall = 4s;

struct LivePieces {
    std::string before;
    std::string after;
};

LivePieces stalledChannel()
{
    return {fileContents(mediaFixture("h264-aac-live-before-stall.ts")),
            fileContents(mediaFixture("h264-aac-live-after-stall.ts"))};
}

// A software host on a null device that notes the sound it is given.
struct SoundHostRig {
    std::shared_ptr<SoundTally> sound = std::make_shared<SoundTally>();
    QTemporaryDir recordingRoot;
    plat::RecordingVideoSink pictures;
    std::shared_ptr<brisen::SoftwarePlaybackHost> host;
    // Each picture the hub showed: its time, and the audio clock's lead over it then.
    std::vector<SoftwareHostRig::Shown> shown;
    QObject context;

    // Pictures shown from `from` on at their time on the audio clock (a tenth of a second either
    // way): the ones a leap left behind the clock show late, and do not count.
    std::size_t onTimeSince(std::size_t from) const
    {
        std::size_t n = 0;
        for (std::size_t i = from; i < shown.size(); ++i) n += std::fabs(shown[i].clockLead) < 0.1 ? 1 : 0;
        return n;
    }

    explicit SoundHostRig(brisen::SoftwareHostTimings timings)
    {
        sound->splitHz = 660; // the first piece's tone is 440 Hz, the second's 880 Hz
        brisen::PlaybackHostEnvironment environment =
            nullOutputs(plat::Clock::system(), plat::Scheduler::system(), recordingRoot.path().toStdString());
        environment.makeSink = [tally = sound](plat::Clock& clock) {
            return std::make_unique<SoundTallySink>(clock, tally);
        };
        host = std::make_shared<brisen::SoftwarePlaybackHost>(environment, timings);
        host->displaySurface().attach(pictures.videoSink());
        QObject::connect(&host->displaySurface(), &plat::VideoSurface::frameChanged, &context, [this] {
            const QVideoFrame frame = host->displaySurface().currentFrame();
            if (!frame.isValid() || frame.startTime() < 0 || !host->audioOutput()) return;
            const double pts = double(frame.startTime()) / 1e6;
            shown.push_back({pts, host->audioOutput()->synchronizer.currentTime() - pts});
        });
    }
    ~SoundHostRig()
    {
        if (host) host->stop();
    }
};

struct LeapCase {
    const char* name;
    std::chrono::milliseconds stall; // the server's silence before it goes on
};

const LeapCase kLeaps[] = {
    // The server stalls, then goes on at its live edge: the timestamps leap by the stall.
    {"stallThenLiveEdge", kStall},
    // The clock leaps with no pause in the data (an encoder reset, a relay that restarts).
    {"encoderReset", 0ms},
};

void PrintTo(const LeapCase& c, std::ostream* out) { *out << c.name; }

class SoftwarePlaybackHostLive : public ::testing::TestWithParam<LeapCase> { };

} // namespace

// The first piece at its pace, then the second, whose timestamps lie 4 s on and whose first
// packets at the new time are audio. Sound and picture both go on within 2 s of the second
// piece's first bytes, on the one running clock.
TEST_P(SoftwarePlaybackHostLive, SoundAndPictureGoOnTogetherAfterATimestampLeap)
{
    const LeapCase& c = GetParam();
    const LivePieces pieces = stalledChannel();
    const double bytesPerSecond = double(pieces.before.size()) / 6.0;
    TestHttpServer server;
    auto resume = std::make_shared<HttpGate>();
    server.serve("/live/1.ts", HttpAnswer::bytes(pieces.before + pieces.after, "video/mp2t")
                                   .unsized()
                                   .ignoringRange()
                                   .throttled(std::uint64_t(bytesPerSecond))
                                   .stallAfter(pieces.before.size(), resume));

    brisen::SoftwareHostTimings timings;
    timings.discontinuitySeconds = kDiscontinuitySeconds;
    SoundHostRig rig(timings);
    finish(rig.host->load(openDemuxer(server.url("/live/1.ts"), /* isLive */ true), std::nullopt, std::nullopt, true,
                          std::nullopt));
    rig.host->play();

    ASSERT_TRUE(waitUntil([&] { return resume->waiting() == 1; }, 15s)) << "the server never reached the leap";
    ASSERT_TRUE(waitUntil([&] { return rig.sound->soundFrames > 48000; }, 5s)) << "no sound before the leap";
    spinFor(c.stall);
    const double clockAtResume = rig.host->audioOutput()->synchronizer.currentTime();
    const std::size_t shownAtResume = rig.shown.size();
    const auto resumedAt = SteadyClock::now();
    resume->open();

    // The second piece's tone (880 Hz), a fifth of a second of it, and its pictures, within 2 s
    // of the resume.
    const bool soundBack = waitUntil([&] { return rig.sound->framesAboveSplit > 48000 / 5; }, 2s);
    const double soundAfter = std::chrono::duration<double>(SteadyClock::now() - resumedAt).count();
    EXPECT_TRUE(soundBack) << "the second piece's sound written: " << rig.sound->framesAboveSplit
                           << " frames; clock at the resume " << clockAtResume << " s, now "
                           << rig.host->audioOutput()->synchronizer.currentTime() << " s";
    EXPECT_TRUE(waitUntil([&] { return rig.onTimeSince(shownAtResume) >= 10; }, 2s))
        << "pictures on time since the resume: " << rig.onTimeSince(shownAtResume) << " of "
        << rig.shown.size() - shownAtResume;

    // Both go on together: sound keeps arriving, on a clock that kept moving.
    const std::int64_t heard = rig.sound->framesAboveSplit;
    const std::size_t seen = rig.shown.size();
    spinFor(1s);
    EXPECT_GT(rig.sound->framesAboveSplit - heard, 48000 / 2) << "sound must go on after the leap";
    EXPECT_GT(rig.host->audioOutput()->synchronizer.currentTime(), clockAtResume + 1.0);
    // Half of a second's pictures at least: the second piece's pictures begin 0.3 s after its sound.
    EXPECT_GE(rig.onTimeSince(seen), 12u) << "pictures must go on with the sound";
    std::printf("[ MEASURE  ] %s: the second piece's sound %.2f s after the resume\n", c.name, soundAfter);
}

INSTANTIATE_TEST_SUITE_P(Leaps, SoftwarePlaybackHostLive, ::testing::ValuesIn(kLeaps),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Watches the sound reaching the device, spinning the event loop: the longest stretch in which
// none came, from the start of the watch and from when the second piece's tone came.
struct SilenceWatch {
    std::chrono::duration<double> longest{0};
    std::chrono::duration<double> longestSinceSecondTone{0};
    std::chrono::duration<double> untilSecondTone{-1};

    void watch(const SoundTally& sound, std::chrono::milliseconds span)
    {
        const auto start = SteadyClock::now();
        auto lastSound = start;
        std::int64_t heard = sound.soundFrames;
        while (SteadyClock::now() - start < span) {
            spinFor(20ms);
            const auto now = SteadyClock::now();
            if (sound.soundFrames != heard) {
                heard = sound.soundFrames;
                lastSound = now;
            }
            longest = std::max<std::chrono::duration<double>>(longest, now - lastSound);
            if (untilSecondTone.count() < 0 && sound.framesAboveSplit > 48000 / 5) untilSecondTone = now - start;
            if (untilSecondTone.count() >= 0)
                longestSinceSecondTone = std::max<std::chrono::duration<double>>(longestSinceSecondTone, now - lastSound);
        }
    }
};

struct StepCase {
    const char* name;
    const char* secondPiece; // its clock steps from the first piece's end by this fixture's
    std::chrono::seconds stall{0}; // the server's silence before the second piece
};

const StepCase kSteps[] = {
    // An encoder or relay restart whose clock goes back 5 s: the sound came 4.5 s behind the
    // clock and was dropped for good.
    {"back5s", "h264-aac-live-back-5s.ts"},
    // The clock goes 5 s on with no pause in the data: nothing came for the hole.
    {"forward5s", "h264-aac-live-forward-5s.ts"},
    // Not a step: the server stalls 15 s and goes on at its live edge, which the clock ran
    // through; the sound comes back with the data.
    {"stall15sThenLiveEdge", "h264-aac-live-after-15s-stall.ts", 15s},
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class SoftwarePlaybackHostLiveStep : public ::testing::TestWithParam<StepCase> { };

} // namespace

// A channel served at the pace of its clock, whose clock steps by 5 s between two pieces with
// no pause in the data, on the production thresholds: the sound never stops for a second, the
// second piece's tone comes, and the pictures after the step show on time against the clock
// that plays the sound.
TEST_P(SoftwarePlaybackHostLiveStep, SoundAndPicturePlayOnTogetherAcrossASmallStep)
{
    const StepCase& c = GetParam();
    const std::string first = fileContents(mediaFixture("h264-aac-live-before-stall.ts"));
    const std::string second = fileContents(mediaFixture(c.secondPiece));
    TestHttpServer server;
    auto step = std::make_shared<HttpGate>();
    server.serve("/live/1.ts", HttpAnswer::bytes(first + second, "video/mp2t")
                                   .unsized()
                                   .ignoringRange()
                                   .throttled(std::uint64_t(double(first.size()) / 6.0))
                                   .stallAfter(first.size(), step));

    EngineLogCapture log;
    SoundHostRig rig{brisen::SoftwareHostTimings{}};
    finish(rig.host->load(openDemuxer(server.url("/live/1.ts"), /* isLive */ true), std::nullopt, std::nullopt, true,
                          std::nullopt));
    rig.host->play();
    ASSERT_TRUE(waitUntil([&] { return step->waiting() == 1; }, 15s)) << "the server never reached the step";
    ASSERT_TRUE(waitUntil([&] { return rig.sound->soundFrames > 48000; }, 5s)) << "no sound before the step";
    spinFor(c.stall);
    const std::size_t shownAtStep = rig.shown.size();
    step->open();

    SilenceWatch silence;
    silence.watch(*rig.sound, 4s);
    std::printf("[ MEASURE  ] %s: longest silence %.2f s (%.2f s since the second tone), the second piece's "
                "tone after %.2f s\n",
                c.name, silence.longest.count(), silence.longestSinceSecondTone.count(),
                silence.untilSecondTone.count());
    std::printf("[ MEASURE  ] %s\n", log.last("[SWHost] live PTS discontinuity").c_str());
    if (c.stall == 0s) {
        EXPECT_LT(silence.longest.count(), 1.0) << "the sound stopped across the step";
    }
    EXPECT_LT(silence.untilSecondTone.count(), 2.0);
    EXPECT_LT(silence.longestSinceSecondTone.count(), 1.0);
    EXPECT_GE(silence.untilSecondTone.count(), 0.0) << "the second piece's sound never came: "
                                                    << rig.sound->framesAboveSplit << " frames";
    EXPECT_GE(rig.onTimeSince(shownAtStep), 50u) << "pictures on time since the step: " << rig.onTimeSince(shownAtStep)
                                                 << " of " << rig.shown.size() - shownAtStep;
    // And on after the watch: both still go on together.
    const std::int64_t heard = rig.sound->framesAboveSplit;
    const std::size_t seen = rig.shown.size();
    spinFor(1s);
    EXPECT_GT(rig.sound->framesAboveSplit - heard, 48000 / 2) << "sound must go on after the step";
    EXPECT_GE(rig.onTimeSince(seen), 12u) << "pictures must go on with the sound";
}

INSTANTIATE_TEST_SUITE_P(Steps, SoftwarePlaybackHostLiveStep, ::testing::ValuesIn(kSteps),
                         [](const auto& info) { return std::string(info.param.name); });

// The same 15 s stall at the live edge played to a real sound server (a private PulseAudio
// daemon with a null sink), as the program plays it. While the server stalled, the clock read
// from the device ran 46 s in 14 s: the sound server took the renderer's silence faster than it
// played it, the stall's leap was then taken for a jump, and the clock stood 31 s ahead of the
// live edge. The clock keeps real time over the stall, and the sound comes back with the data.
TEST(SoftwarePlaybackHostLiveOnSoundServer, AStallAtTheLiveEdgeKeepsTheClockToRealTime)
{
    std::unique_ptr<PulseAudioDaemon> ownDaemon;
    if (!PulseAudioDaemon::current()) {
        ownDaemon = std::make_unique<PulseAudioDaemon>();
        ::setenv("PULSE_SERVER", ownDaemon->server().c_str(), 1);
    }
    const std::string first = fileContents(mediaFixture("h264-aac-live-before-stall.ts"));
    const std::string second = fileContents(mediaFixture("h264-aac-live-after-15s-stall.ts"));
    TestHttpServer server;
    auto resume = std::make_shared<HttpGate>();
    server.serve("/live/1.ts", HttpAnswer::bytes(first + second, "video/mp2t")
                                   .unsized()
                                   .ignoringRange()
                                   .throttled(std::uint64_t(double(first.size()) / 6.0))
                                   .stallAfter(first.size(), resume));

    EngineLogCapture log;
    auto sound = std::make_shared<SoundTally>();
    sound->splitHz = 660; // the first piece's tone is 440 Hz, the second's 880 Hz
    QTemporaryDir recordingRoot;
    plat::RecordingVideoSink pictures;
    brisen::PlaybackHostEnvironment environment =
        nullOutputs(plat::Clock::system(), plat::Scheduler::system(), recordingRoot.path().toStdString());
    environment.makeSink = [sound](plat::Clock& clock) {
        return std::make_unique<SoundTallySink>(plat::AudioOutputSink::createDefault(clock), sound);
    };
    auto host = std::make_shared<brisen::SoftwarePlaybackHost>(environment, brisen::SoftwareHostTimings{});
    host->displaySurface().attach(pictures.videoSink());
    finish(host->load(openDemuxer(server.url("/live/1.ts"), /* isLive */ true), std::nullopt, std::nullopt, true,
                      std::nullopt));
    host->play();
    ASSERT_TRUE(waitUntil([&] { return resume->waiting() == 1; }, 15s)) << "the server never reached the stall";
    ASSERT_TRUE(waitUntil([&] { return sound->soundFrames > 48000; }, 5s)) << "no sound before the stall";
    auto& clock = host->audioOutput()->synchronizer;
    const double clockAtStall = clock.currentTime();
    const auto stalledAt = SteadyClock::now();
    spinFor(15s);
    const double clockRan = clock.currentTime() - clockAtStall;
    const double wallRan = std::chrono::duration<double>(SteadyClock::now() - stalledAt).count();
    resume->open();

    SilenceWatch silence;
    silence.watch(*sound, 4s);
    std::printf("[ MEASURE  ] the clock ran %.2f s over %.2f s of stall; the second tone %.2f s after the resume, "
                "the longest silence since %.2f s; %s\n",
                clockRan, wallRan, silence.untilSecondTone.count(), silence.longestSinceSecondTone.count(),
                log.last("[SWHost] live PTS discontinuity").c_str());
    // The device's clock starts a moment after the session's (the sound server's start), and its
    // silence may make that up.
    EXPECT_LT(clockRan, wallRan + 1.0) << "the clock raced over the stall";
    EXPECT_EQ(log.last("[SWHost] live PTS discontinuity"), "") << "a stall the clock ran through is no jump";
    EXPECT_GE(silence.untilSecondTone.count(), 0.0) << "the second piece's sound never came";
    EXPECT_LT(silence.untilSecondTone.count(), 2.5);
    EXPECT_LT(silence.longestSinceSecondTone.count(), 1.0);
    const double clockAtEnd = clock.currentTime();
    spinFor(1s);
    EXPECT_NEAR(clock.currentTime() - clockAtEnd, 1.0, 0.3) << "the clock keeps real time after the stall";
    host->stop();
}
