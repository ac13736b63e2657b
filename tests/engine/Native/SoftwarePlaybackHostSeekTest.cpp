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

#include <algorithm>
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
