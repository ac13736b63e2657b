// Seeks of the software playback host in transport streams, which carry no index: FFmpeg's time
// seek there lands near the time, on whatever packet lies there, and decoding from it shows
// nothing new until the next keyframe. The host starts from the keyframe at or before the
// target instead, so the first picture shown after a seek is the target's (within a frame), as
// in containers with an index: an MPEG-2 broadcast's 1.92 s groups of pictures, an H.264
// recording with a single keyframe, from a file and from a loopback server, while playing and
// while paused.
#include "engine/Diagnostics/PacketBalanceTracker.h"
#include "tests/engine/Native/SoftwareHostRig.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace std::chrono_literals;
using vezl::test::HttpAnswer;
using vezl::test::mediaFixture;
using vezl::test::SoftwareHostRig;
using vezl::test::spinFor;
using vezl::test::TestHttpServer;
using vezl::test::waitUntil;

namespace {

constexpr double kFrame = 0.04; // 25 fps
// How soon after the clock leaves the target the test sees the first picture: the main thread's
// delay on a loaded machine, far less than the groups of pictures below (0.76 s and more from
// each target to the keyframe after it).
constexpr double kSeenWithin = 0.3;

struct Target {
    double seconds;
    bool fromPause;
};

struct SeekCase {
    const char* name;
    const char* fixture;
    bool overHttp;
    std::vector<Target> targets;
};

void PrintTo(const SeekCase& c, std::ostream* out) { *out << c.name; }

class SoftwareHostTransportStreamSeek : public ::testing::TestWithParam<SeekCase> {
protected:
    void SetUp() override { packetsBefore_ = brisen::PacketBalanceTracker::outstanding(); }
    void TearDown() override
    {
        EXPECT_EQ(brisen::PacketBalanceTracker::outstanding(), packetsBefore_) << "packets leaked";
    }

private:
    int64_t packetsBefore_ = 0;
};

} // namespace

TEST_P(SoftwareHostTransportStreamSeek, ShowsTheTargetsPictureFirst)
{
    const SeekCase& c = GetParam();
    const auto path = mediaFixture(c.fixture);
    TestHttpServer server;
    server.serve("/" + path.filename().string(), HttpAnswer::fromFile(path, "video/mp2t"));
    {
        SoftwareHostRig rig;
        rig.load(c.overHttp ? server.url("/" + path.filename().string()) : path.string());
        rig.host->play();
        ASSERT_TRUE(waitUntil([&] { return rig.host->currentTime() > 1.0; }, 5s));

        for (const Target& target : c.targets) {
            SCOPED_TRACE(target.seconds);
            if (target.fromPause) rig.host->pause();
            vezl::test::finish(rig.host->seek(target.seconds));
            // A picture handed to the hub just before the seek may still be on its way to the sink.
            QCoreApplication::sendPostedEvents(&rig.host->displaySurface());
            const std::size_t before = rig.shown.size();
            if (target.fromPause) {
                spinFor(200ms);
                rig.host->play();
            }
            ASSERT_TRUE(waitUntil([&] { return rig.shown.size() > before + 3; }, 5s))
                << "no picture after the seek to " << target.seconds;
            const auto& shown = rig.shown[before];
            const double first = shown.pts - rig.host->timelineOffset();
            // Where the clock stood when the test saw the picture: the test sees it on the main
            // thread, which a loaded machine delays, and the hub then shows the newest picture due.
            const double seenAt = first + shown.clockLead;
            EXPECT_GE(first, target.seconds - 0.001) << "no picture from before the target";
            EXPECT_LT(first, std::max(target.seconds + kFrame, seenAt) + 0.002)
                << "the first picture shown is the target's, or the one due when the test saw it";
            EXPECT_LT(seenAt - target.seconds, kSeenWithin) << "a new picture at once, not at a later keyframe";
            ASSERT_TRUE(waitUntil([&] { return rig.host->currentTime() > target.seconds + 0.2; }, 3s))
                << "plays on from the target";
        }
        rig.host->stop();
        EXPECT_TRUE(waitUntil([&] { return rig.host->loopsFinished(); }, 1s));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SoftwareHostTransportStreamSeek,
    ::testing::Values(
        // Keyframes at 0, 1.92, 3.84, 5.76, 7.68, 9.6 and 11.52 s.
        SeekCase{"mpeg2LongGroups", "mpeg2-gop48-12s.ts", false, {{10.0, false}, {5.0, true}, {2.5, false}}},
        SeekCase{"mpeg2LongGroupsOverHttp", "mpeg2-gop48-12s.ts", true, {{10.0, false}, {5.0, true}}},
        // One keyframe, at the start.
        SeekCase{"h264OneKeyframe", "h264-longgop-10s.ts", false, {{0.0, false}, {6.3, false}, {3.1, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Seeks over a slow link: a 12 s group of pictures in an MPEG-2 transport stream served at
// 4 Mbit/s with 50 ms before every answer. The look-back for the keyframe, FFmpeg's seek and the
// first packets then take seconds, during which the window must go on answering: the main thread
// never leaves its event loop for more than 100 ms. A seek that a newer one (or a stop)
// overtakes gives up at once, whatever its reads wait for.
namespace {

constexpr std::uint64_t kLinkBytesPerSecond = 4'000'000 / 8;
constexpr auto kLinkLatency = 50ms;
constexpr auto kLongestMainThreadGap = 100ms;

// The longest stretch the main thread spent outside its event loop (a 5 ms timer not served),
// since construction. Time the thread waited for a processor is not its own: a loaded machine
// leaves a runnable thread waiting tens of milliseconds, which the kernel counts apart
// (/proc/thread-self/schedstat), and that is taken off each stretch.
class MainThreadGaps {
public:
    using Clock = std::chrono::steady_clock;

    MainThreadGaps()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
        timer_.start();
    }
    std::chrono::milliseconds longest()
    {
        tick();
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
    }

private:
    // Nanoseconds this thread has waited to run, runnable, since it started.
    static std::int64_t waitedToRun()
    {
        std::ifstream stat("/proc/thread-self/schedstat");
        std::int64_t ran = 0, waited = 0;
        stat >> ran >> waited;
        return waited;
    }

    void tick()
    {
        const auto now = Clock::now();
        const std::int64_t waited = waitedToRun();
        const auto own = (now - last_) - std::chrono::nanoseconds(waited - lastWaited_);
        longest_ = std::max(longest_, std::chrono::duration_cast<Clock::duration>(own));
        last_ = now;
        lastWaited_ = waited;
    }

    QTimer timer_;
    Clock::time_point last_ = Clock::now();
    std::int64_t lastWaited_ = waitedToRun();
    Clock::duration longest_{};
};

// The join scan of a remote transport stream reads the whole file; these tests cut it short.
brisen::SoftwareHostTimings slowLinkTimings()
{
    brisen::SoftwareHostTimings timings;
    timings.joinScanTimeoutSeconds = 1.0;
    return timings;
}

// The first picture shown from `from` on must be the target's.
void expectTargetsPicture(SoftwareHostRig& rig, std::size_t from, double target)
{
    ASSERT_TRUE(waitUntil([&] { return rig.shown.size() > from + 3; }, 10s)) << "no picture after the seek";
    const auto& shown = rig.shown[from];
    const double first = shown.pts - rig.host->timelineOffset();
    const double seenAt = first + shown.clockLead;
    EXPECT_GE(first, target - 0.001) << "no picture from before the target";
    EXPECT_LT(first, std::max(target + kFrame, seenAt) + 0.002) << "the target's picture, not a later keyframe's";
}

class SoftwareHostSlowLinkSeek : public ::testing::Test {
protected:
    void SetUp() override { packetsBefore_ = brisen::PacketBalanceTracker::outstanding(); }
    void TearDown() override
    {
        EXPECT_EQ(brisen::PacketBalanceTracker::outstanding(), packetsBefore_) << "packets leaked";
    }

private:
    int64_t packetsBefore_ = 0;
};

} // namespace

// Right pressed three times, 0.3 s apart, from the start: each seek overtakes the one before,
// and the last one (30.5 s, 6.5 s after its keyframe) shows its own picture.
TEST_F(SoftwareHostSlowLinkSeek, ThreeQuickSeeksLeaveTheMainThreadFreeAndShowTheLastTarget)
{
    const auto path = mediaFixture("mpeg2-gop300-60s.ts");
    TestHttpServer server;
    server.serve("/gop.ts",
                 HttpAnswer::fromFile(path, "video/mp2t").throttled(kLinkBytesPerSecond).stallBeforeHead(kLinkLatency));
    SoftwareHostRig rig(slowLinkTimings());
    rig.load(server.url("/gop.ts"));
    rig.host->play();
    ASSERT_TRUE(waitUntil([&] { return rig.host->currentTime() > 0.5; }, 10s));

    MainThreadGaps gaps;
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<vezl::test::Outcome<vezl::test::Unit>>> seeks;
    const double targets[] = {10.5, 20.5, 30.5};
    for (const double target : targets) {
        if (!seeks.empty()) spinFor(300ms);
        seeks.push_back(vezl::test::startCapture(rig.host->seek(target)));
    }
    ASSERT_TRUE(waitUntil([&] { return seeks.back()->done; }, 120s)) << "the last seek never landed";
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_TRUE(seeks[0]->done && seeks[1]->done) << "the overtaken seeks returned";
    QCoreApplication::sendPostedEvents(&rig.host->displaySurface());
    expectTargetsPicture(rig, rig.shown.size(), targets[2]);
    ASSERT_TRUE(waitUntil([&] { return rig.host->currentTime() > targets[2] + 0.2; }, 5s)) << "plays on";
    EXPECT_LE(gaps.longest(), kLongestMainThreadGap) << "the main thread left its event loop";
    std::printf("three seeks landed %.1f s after the first; the main thread's longest gap: %lld ms\n", took,
                static_cast<long long>(gaps.longest().count()));
    rig.host->stop();
}

// A seek whose reads hang (the server holds every answer from the file's second half) is
// overtaken by a newer one at once, which lands with its picture; one overtaken by a stop ends
// with the stop.
TEST_F(SoftwareHostSlowLinkSeek, ANewerSeekOrAStopOvertakesASeekWhoseReadsHang)
{
    const auto path = mediaFixture("mpeg2-gop300-60s.ts");
    const auto size = std::filesystem::file_size(path);
    TestHttpServer server;
    auto gate = std::make_shared<vezl::test::HttpGate>();
    std::atomic<bool> holdSecondHalf{false};
    server.handle("/gop.ts", [&](const vezl::test::HttpRequestRecord& request) {
        auto answer = HttpAnswer::fromFile(path, "video/mp2t").throttled(2 * kLinkBytesPerSecond);
        const auto range = request.range();
        if (holdSecondHalf && range && range->first && *range->first > size / 2) answer.stallBeforeHead(gate);
        return answer;
    });
    {
        SoftwareHostRig rig(slowLinkTimings());
        rig.load(server.url("/gop.ts"));
        holdSecondHalf = true;
        rig.host->play();
        ASSERT_TRUE(waitUntil([&] { return rig.host->currentTime() > 0.3; }, 10s));
        MainThreadGaps gaps;

        auto hanging = vezl::test::startCapture(rig.host->seek(50.0));
        spinFor(1s);
        ASSERT_FALSE(hanging->done) << "the seek's reads did not hang: nothing to overtake";
        QElapsedTimer timer;
        timer.start();
        auto newer = vezl::test::startCapture(rig.host->seek(3.0));
        EXPECT_TRUE(waitUntil([&] { return hanging->done; }, 1s)) << "the overtaken seek still waits";
        std::printf("overtaken seek returned %lld ms after the newer one\n", static_cast<long long>(timer.elapsed()));
        ASSERT_TRUE(waitUntil([&] { return newer->done; }, 30s)) << "the newer seek never landed";
        QCoreApplication::sendPostedEvents(&rig.host->displaySurface());
        expectTargetsPicture(rig, rig.shown.size(), 3.0);

        auto stopped = vezl::test::startCapture(rig.host->seek(55.0));
        spinFor(500ms);
        ASSERT_FALSE(stopped->done);
        timer.restart();
        rig.host->stop();
        EXPECT_TRUE(waitUntil([&] { return stopped->done; }, 1s)) << "a stop leaves the seek waiting";
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_TRUE(waitUntil([&] { return rig.host->loopsFinished(); }, 2s));
        EXPECT_FALSE(rig.host->failureMessage().has_value()) << "an overtaken seek is not a failure";
        EXPECT_LE(gaps.longest(), kLongestMainThreadGap) << "the main thread left its event loop";
    }
    gate->open();
}
