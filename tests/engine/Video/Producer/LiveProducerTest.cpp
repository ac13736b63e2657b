// Live runs fed by a loopback live source on the producer's clock: a timestamp jump is rebased
// (video, then audio following it) into a discontinuous segment on a timeline that keeps
// increasing; a source without keyframes or without cuts ends its run with the watchdog's
// reason after the watchdog's own (full-length) limit of broadcast time.
#include "tests/engine/Video/Producer/LiveSourceRig.h"

#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

namespace vezl::test {
namespace {

using brisen::HLSSegmentProducer;
using Kind = HLSSegmentProducer::PumpExitKind;

struct JumpCase {
    const char* name;
    const char* first;
    const char* second;
};

class LiveTimeline : public ::testing::TestWithParam<JumpCase> { };

TEST_P(LiveTimeline, AJumpIsRebasedIntoADiscontinuousSegmentOnAnIncreasingTimeline)
{
    const JumpCase& c = GetParam();
    TempFolder dir;
    TestHttpServer server;
    // Two ten-second programmes back to back, broadcast at their own pace.
    const auto source = LiveByteSource::serveOver(
        server, fileContents(mediaFixture(c.first)) + fileContents(mediaFixture(c.second)), 20.0);
    ProducerSession s(source->url(), dir.path() / "cache", liveSessionOptions(*source));
    const auto events = LiveRunEvents::attach(*s.producer);
    EngineLogCapture log;
    const auto reason = s.runToEnd();
    EXPECT_TRUE(reason.kind == Kind::eof || reason.kind == Kind::readError)
        << "the run ends with the broadcast: " << reason.description();
    EXPECT_GT(source->clock()->elapsed().count(), 15.0) << "the run took the broadcast's time on its clock";

    std::lock_guard g(events->mutex);
    ASSERT_EQ(events->rebases.size(), 1u) << "one video rebase";
    EXPECT_NEAR(events->rebases[0].second, 10.0, 0.1) << "the new timeline starts where the old one ended";
    EXPECT_EQ(log.matching("[HLSSegmentProducer] live audio timeline rebase: ").size(), 1u);
    EXPECT_NE(log.last("[HLSSegmentProducer] live audio timeline rebase: ").find("(video-derived)"), std::string::npos)
        << "the audio followed the video's seam while it was fresh on the broadcast clock";
    ASSERT_GE(events->segments.size(), 4u);
    int discontinuous = 0;
    for (const auto& segment : events->segments)
        if (segment.discontinuous) {
            ++discontinuous;
            EXPECT_NEAR(segment.start, 10.0, 0.1) << "the discontinuous segment starts at the seam";
        }
    EXPECT_EQ(discontinuous, 1);

    // Every stored segment, in order: the video timeline increases across the seam, and the
    // whole run decodes behind its init.
    std::optional<uint64_t> previous;
    const fs::path all = dir.path() / "all.mp4";
    writeStoredRun(*s.session->cache, events->segments.front().index, events->segments.back().index, all, previous);
    EXPECT_EQ(decodeErrors(all), "");
}

INSTANTIATE_TEST_SUITE_P(Jumps, LiveTimeline,
                         ::testing::Values(JumpCase{"Backward", "h264-aac-offset-10s.ts", "h264-aac-10s.ts"},
                                           JumpCase{"Forward", "h264-aac-10s.ts", "h264-aac-offset-10s.ts"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A live FLV whose packager starts stamping its pictures 12 s later than they decode (the
// composition offset of every H.264 tag from 3 s on): the presentation timeline jumps while the
// decode timeline runs on. The next segment is cut at the next keyframe and marked
// discontinuous, without a rebase, and the run decodes on an increasing timeline.
TEST(LivePtsJump, MarksTheNextSegmentDiscontinuous)
{
    TempFolder dir;
    const fs::path flv = dir.path() / "a.flv";
    const auto made = runCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=7"
                                 " -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -f flv -y " +
                                 quoted(flv));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string original = fileContents(flv);
    constexpr std::size_t kFlvHeaderAndFirstTagSize = 13;
    const std::string body = original.substr(0, kFlvHeaderAndFirstTagSize) +
        editedFlvTags(original, kFlvHeaderAndFirstTagSize, [](FlvTag& tag) {
                                 // Video tag of H.264 pictures: codec byte, packet type 1, then the
                                 // 24-bit signed composition offset in ms.
                                 if (tag.type != 9 || tag.size < 5 || tag.data[1] != 1 || tag.ms < 3000) return;
                                 auto* cts = reinterpret_cast<uint8_t*>(tag.data + 2);
                                 const uint32_t shifted = (uint32_t(cts[0]) << 16 | cts[1] << 8 | cts[2]) + 12000;
                                 cts[0] = uint8_t(shifted >> 16);
                                 cts[1] = uint8_t(shifted >> 8);
                                 cts[2] = uint8_t(shifted);
                             });
    TestHttpServer server;
    LiveByteSource::Options served;
    served.path = "/live.flv";
    served.contentType = "video/x-flv";
    const auto source = LiveByteSource::serveOver(server, body, 7.0, served);
    ProducerSession s(source->url(), dir.path() / "cache", liveSessionOptions(*source));
    const auto events = LiveRunEvents::attach(*s.producer);
    EngineLogCapture log;
    s.runToEnd();

    std::lock_guard g(events->mutex);
    EXPECT_EQ(log.matching("[HLSSegmentProducer] live PTS discontinuity detected: ").size(), 1u);
    EXPECT_TRUE(events->rebases.empty()) << "the decode timeline did not jump";
    ASSERT_GE(events->segments.size(), 2u);
    EXPECT_FALSE(events->segments.front().discontinuous);
    EXPECT_EQ(std::count_if(events->segments.begin(), events->segments.end(),
                            [](const auto& segment) { return segment.discontinuous; }),
              1);
    std::optional<uint64_t> previous;
    const fs::path all = dir.path() / "all.mp4";
    writeStoredRun(*s.session->cache, events->segments.front().index, events->segments.back().index, all, previous);
    EXPECT_EQ(decodeErrors(all), "");
}

// A 160x120 H.264 + AAC transport stream of `seconds` with one keyframe, at its start, muxed at
// a constant 4 Mbit/s: the demuxer reads its source in 256 KiB steps, so the padding keeps a
// step (all read at one moment of the source's clock) to half a second of broadcast.
std::string singleKeyframeTs(const fs::path& dir, int seconds)
{
    const fs::path out = dir / "longgop.ts";
    const std::string span = std::to_string(seconds);
    const auto made = runCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=" + span +
                                 " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + span +
                                 " -c:v libx264 -preset ultrafast -g 100000 -keyint_min 100000 -sc_threshold 0"
                                 " -pix_fmt yuv420p -c:a aac -b:a 48k -f mpegts -muxrate 4000000 -y " +
                                 quoted(out));
    EXPECT_EQ(made.status, 0) << made.output;
    return fileContents(out);
}

struct WatchdogCase {
    const char* name;
    bool dropLeadingKeyframe;
    double paceFactor; // broadcast seconds per second of content
    Kind expected;
    const char* logPrefix;
    const char* logDetail;
    double limitSeconds; // the watchdog's limit, on the broadcast clock
};

class LiveWatchdog : public ::testing::TestWithParam<WatchdogCase> { };

TEST_P(LiveWatchdog, EndsTheRunWithItsReasonAfterItsLimit)
{
    const WatchdogCase& c = GetParam();
    TempFolder dir;
    constexpr int kContentSeconds = 24;
    std::string bytes = singleKeyframeTs(dir.path(), kContentSeconds);
    if (c.dropLeadingKeyframe) bytes = bytes.substr((bytes.size() / 8) / 188 * 188); // mid-GOP: no keyframe follows
    TestHttpServer server;
    const auto source = LiveByteSource::serveOver(server, bytes, kContentSeconds * c.paceFactor);
    // A small probe: the packets it reads ahead reach the pump at one moment of the clock, and
    // would otherwise count as a burst in the no-cut rule's packet rate.
    ProducerSession s(source->url(), dir.path() / "cache", liveSessionOptions(*source, 16384));
    const double openedAt = source->clock()->elapsed().count();
    EngineLogCapture log;
    EXPECT_EQ(s.runToEnd().kind, c.expected);
    ASSERT_EQ(log.matching(c.logPrefix).size(), 1u) << log.last("[HLSSegmentProducer] pump finished");
    EXPECT_NE(log.last(c.logPrefix).find(c.logDetail), std::string::npos) << log.last(c.logPrefix);
    const double ranFor = source->clock()->elapsed().count() - openedAt;
    EXPECT_GT(ranFor, c.limitSeconds) << "not before the limit";
    EXPECT_LT(ranFor, c.limitSeconds + 3.0) << "soon after it";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LiveWatchdog,
    ::testing::Values(
        WatchdogCase{"NoKeyframe", true, 1.0, Kind::keyframeStarvation,
                     "[HLSSegmentProducer] live keyframe gate timed out after 15s (dropped=", "exiting pump for reopen",
                     15.0},
        // About 72 packets a second: a cutter that never cuts.
        WatchdogCase{"NoCutWhilePacketsFlow", false, 1.0, Kind::segmentStall,
                     "[HLSSegmentProducer] no-cut stall: no segment finalized for ", "cutter wedge", 10.0},
        // A third of that: a starved source, given longer.
        WatchdogCase{"NoCutWhileStarved", false, 3.0, Kind::segmentStall,
                     "[HLSSegmentProducer] no-cut stall: no segment finalized for ", "source starvation", 35.0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vezl::test
