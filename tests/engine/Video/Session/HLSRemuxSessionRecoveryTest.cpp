// Recovery of a running VOD session: a source whose server cuts the connection mid-file still
// yields every segment; the back-pressure wedge re-anchor with its cap and re-engage watchdog;
// the muxer-failure revive with its cap; ends that need nothing.
#include "tests/engine/Video/Session/SessionRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace std::chrono_literals;
using namespace vezl::test;
using Kind = brisen::HLSSegmentProducer::PumpExitKind;

TEST(HLSRemuxSessionRecovery, ASourceCutMidFileStillYieldsEverySegment)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    const fs::path file = mediaFixture("h264-aac-10s.mp4");
    const uint64_t size = fs::file_size(file);
    TestHttpServer http;
    std::atomic<int> cuts{0};
    http.handle("/movie.mp4", [&](const HttpRequestRecord& request) {
        auto answer = HttpAnswer::fromFile(file);
        const uint64_t first = request.range() ? request.range()->first.value_or(0) : 0;
        // The first two long answers break off a third of the way in.
        if (size - first > size / 3 && cuts < 2) {
            ++cuts;
            answer.cutAfter(size / 3);
        }
        return answer;
    });
    auto session = makeSession(http.url("/movie.mp4"), root);
    session->start();
    const auto plan = session->segmentPlan();
    ASSERT_TRUE(
        eventually([&] { return !log.matching("[HLSSegmentProducer] pump finished: reason=eof").empty(); }, 30s));
    EXPECT_EQ(cuts.load(), 2);
    EXPECT_EQ(session->cache()->count(), int64_t(plan.size()));

    // Init and every segment make one file that decodes cleanly and holds every video frame.
    const fs::path joined = root.path() / "all.mp4";
    {
        std::ofstream out(joined, std::ios::binary);
        out << *session->cache()->initData(0);
        for (size_t i = 0; i < plan.size(); ++i) out << *session->cache()->peek(int64_t(i));
    }
    auto run = [](const std::string& command) {
        std::string output;
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        pclose(pipe);
        return output;
    };
    EXPECT_EQ(run("ffmpeg -nostdin -v error -i '" + joined.string() + "' -f null -"), "");
    const auto frames = [&](const fs::path& f) {
        return run("ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of "
                   "csv=p=0 '" +
                   f.string() + "'");
    };
    EXPECT_EQ(frames(joined), frames(file));
    session->stop();
}

namespace {

// A started VOD session whose player position and recovery target the test scripts.
struct ScriptedPlayer {
    std::mutex mutex;
    std::optional<double> position;
    std::optional<double> target;
    bool wantsToPlay = true;
    std::vector<double> nudges;

    void attach(brisen::HLSRemuxSession& session)
    {
        session.currentPlaybackPositionProvider = [this] {
            std::lock_guard g(mutex);
            return position;
        };
        session.recoverySeekTargetProvider = [this] {
            std::lock_guard g(mutex);
            return target;
        };
        session.playIntentProvider = [this] {
            std::lock_guard g(mutex);
            return wantsToPlay;
        };
        session.onConsumerReengageNeeded = [this](double pos) {
            std::lock_guard g(mutex);
            nudges.push_back(pos);
        };
    }
    void set(std::optional<double> pos, std::optional<double> requested = std::nullopt)
    {
        std::lock_guard g(mutex);
        position = pos;
        target = requested;
    }
    std::vector<double> nudged()
    {
        std::lock_guard g(mutex);
        return nudges;
    }
};

} // namespace

TEST(HLSRemuxSessionRecovery, AWedgeReanchorsAtThePlayerUntilTheCapAndAsksForANudge)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    auto session = makeSession(mediaFixture("h264-aac-10s.mp4").string(), root);
    ScriptedPlayer player;
    player.attach(*session);
    session->start();

    // Six reports within half a second above the last: five re-anchors, then the cap.
    for (double pos : {1.0, 1.2, 1.4, 1.4, 1.5, 1.6}) {
        player.set(pos);
        session->handlePumpFinished(session->producer(), {Kind::backpressureWedge, 0});
    }
    EXPECT_EQ(log.matching("[HLSRemuxSession] backpressure wedge: re-anchoring producer to ").size(), 5u);
    EXPECT_EQ(log.matching("[HLSRemuxSession] backpressure wedge: re-anchoring producer to 1.50s -> seg0 (system player "
                           "position) (attempt 5/5)")
                  .size(),
              1u);
    EXPECT_EQ(log.matching("[HLSRemuxSession] backpressure wedge re-anchor cap reached (6 consecutive at pos=1.60s)")
                  .size(),
              1u);
    EXPECT_EQ(log.matching("[HLSRemuxSession] producer restarted at idx=0").size(), 5u);

    // Progress past the tolerance starts counting again; a pending recovery target wins.
    player.set(2.2, 9.0);
    session->handleBackpressureWedge();
    EXPECT_EQ(log.matching("[HLSRemuxSession] backpressure wedge: re-anchoring producer to 9.00s -> seg2 (requested "
                           "seek target; frozen clock 2.20s) (attempt 1/5)")
                  .size(),
              1u);
    EXPECT_EQ(session->producer()->baseIndex(), 2);
    // Nobody fetched a segment after any re-anchor while playback was wanted: every watchdog asks.
    ASSERT_TRUE(eventually([&] { return player.nudged().size() == 6; }, 10s));
    auto nudged = player.nudged(); // the watchdogs end in any order
    std::sort(nudged.begin(), nudged.end());
    EXPECT_EQ(nudged, (std::vector<double>{1.0, 1.2, 1.4, 1.4, 1.5, 2.2}));
    EXPECT_EQ(log.matching("[HLSRemuxSession] consumer re-engage: no segment fetch for 0.3s after wedge re-anchor "
                           "(pos=2.20s); asking host to nudge the system player")
                  .size(),
              1u);

    // Without a position nothing happens; with playback not wanted the watchdog stays quiet.
    player.set(std::nullopt);
    session->handleBackpressureWedge();
    EXPECT_EQ(log.matching("[HLSRemuxSession] backpressure wedge but no system player position available; cannot "
                           "re-anchor")
                  .size(),
              1u);
    {
        std::lock_guard g(player.mutex);
        player.wantsToPlay = false;
    }
    player.set(5.0);
    session->handleBackpressureWedge();
    std::this_thread::sleep_for(600ms); // twice the watchdog's wait
    EXPECT_EQ(player.nudged().size(), 6u);
    session->stop();
}

TEST(HLSRemuxSessionRecovery, AFailedMuxerIsRevivedTwiceAndOtherEndsNeedNothing)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    auto session = makeSession(mediaFixture("h264-aac-10s.mp4").string(), root);
    ScriptedPlayer player;
    player.attach(*session);
    session->start();
    player.set(4.5);
    for (int i = 0; i < 3; ++i) session->handlePumpFinished(session->producer(), {Kind::muxerFailed, 0});
    EXPECT_EQ(log.matching("[HLSRemuxSession] VOD pump died with muxerFailed; rebuilding producer + muxer at 4.50s "
                           "-> seg1 (attempt ")
                  .size(),
              2u);
    EXPECT_EQ(log.matching("[HLSRemuxSession] VOD muxerFailed revive cap reached (3 failures, cap 2); giving up "
                           "(source not muxable in this session)")
                  .size(),
              1u);
    EXPECT_EQ(log.matching("[HLSRemuxSession] producer restarted at idx=1").size(), 2u);

    const auto producer = session->producer();
    const size_t lines = log.matching("[HLSRemuxSession]").size();
    for (Kind kind : {Kind::eof, Kind::stopRequested, Kind::readError, Kind::sourceReplay, Kind::segmentStall,
                      Kind::keyframeStarvation})
        session->handlePumpFinished(producer, {kind, -5});
    EXPECT_EQ(log.matching("[HLSRemuxSession]").size(), lines); // a VOD session does nothing for these
    EXPECT_EQ(session->producer(), producer);
    session->stop();
}

// A real producer wedges behind a player that wants to play but fetches nothing and reports no
// position, so the session cannot re-anchor it and the run ends. The player's next request, for
// the segment after the stored ones, restarts the producer there and is served; before, it
// waited for a producer that had ended and was answered 503, again and again.
TEST(HLSRemuxSessionRecovery, ARequestAfterAWedgeThatCouldNotReanchorRestartsTheProducer)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    brisen::HLSRemuxSession::Settings settings;
    settings.forwardBufferSegments = 4;
    auto timings = quickTimings();
    timings.producer.parkSliceSeconds = 0.05;
    timings.producer.wedgeFrozenTargetChecks = 4;
    auto session = makeSession(mediaFixture("h264-aac-40s.mp4").string(), root, settings, timings);
    ScriptedPlayer player;
    player.attach(*session);
    player.set(std::nullopt);
    session->start();
    const auto plan = session->segmentPlan();
    ASSERT_GE(plan.size(), 8u);

    ASSERT_TRUE(eventually(
        [&] {
            return !log.matching("[HLSRemuxSession] backpressure wedge but no system player position available").empty();
        },
        20s));
    ASSERT_TRUE(eventually([&] { return session->producer() && session->producer()->didFinish(); }, 10s));
    const int64_t next = session->cache()->storedRange().highest + 1;
    ASSERT_LT(size_t(next), plan.size());
    ASSERT_FALSE(session->cache()->peek(next));

    const uint16_t port = session->server()->port();
    const HttpResult init = httpGet(port, "/init.mp4");
    const auto began = std::chrono::steady_clock::now();
    const HttpResult segment = httpGet(port, "/seg" + std::to_string(next) + ".mp4");
    ASSERT_EQ(segment.status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << "served without waiting for the ended run";
    EXPECT_EQ(log.matching("[HLSRemuxSession] producer restarted at idx=" + std::to_string(next)).size(), 1u);
    const fs::path joined = root.path() / "next.mp4";
    std::ofstream(joined, std::ios::binary) << init.body << segment.body;
    const auto pts = firstVideoPts(joined);
    ASSERT_TRUE(pts);
    EXPECT_NEAR(*pts, plan[size_t(next)].startSeconds, 0.05);
    session->stop();
}
