// GStreamer's HLS client (playbin3 through plat::SystemPlayer) playing sessions served by
// HLSLocalServer: start to end, far seeks that restart the producer, and a segment held back far
// longer than the client's patience for silence.
#include "tests/engine/Network/HlsTestSession.h"
#include "tests/engine/Network/ProcessThreads.h"
#include "tests/platform/Media/PlayerRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vezl::test::HlsTestSession;
using vezl::test::HlsTestSessionOptions;
using vezl::test::PlayerRig;
using vezl::test::waitUntil;

namespace {

// Seeks exactly, waits for the seek to finish and for playback to go on past it.
void seekAndPlay(PlayerRig& rig, double target)
{
    std::vector<bool> done;
    rig.player->seek(target, plat::SeekTolerance::exact, [&](bool finished) { done.push_back(finished); });
    ASSERT_TRUE(waitUntil([&] { return !done.empty(); }, 30s));
    EXPECT_EQ(done, std::vector<bool>{true});
    ASSERT_TRUE(waitUntil([&] { return rig.player->currentTime() > target + 0.5; }, 20s));
}

// The newest picture's time stamp, in seconds.
double pictureSeconds(const PlayerRig& rig) { return rig.recorder.lastStartTime() / 1e6; }

} // namespace

TEST(HLSLocalServerPlayback, PlaysASessionAndItsFarSeeksRestartTheProducer)
{
    vezl::test::EngineLogCapture log;
    HlsTestSessionOptions options;
    options.fixture = "hls-fmp4-long"; // 12 segments of 2 s
    options.startProducer = false;
    HlsTestSession session(options);
    session.producer->holdBack(2, 100000); // the first run stalls after segment 1
    session.producer->start(0);
    PlayerRig rig;
    rig.player->setSeekGate(brisen::HLSLocalServer::seekGate(session.server));
    rig.load(session.url("/master.m3u8"));
    ASSERT_TRUE(waitUntil([&] { return rig.readyCount > 0; }, 20s));
    EXPECT_NEAR(rig.item->duration(), 24.0, 0.3);
    rig.player->play();
    ASSERT_TRUE(waitUntil([&] { return rig.player->currentTime() > 1.0; }, 20s));
    EXPECT_NEAR(pictureSeconds(rig), rig.player->currentTime(), 0.5);

    // Segment 10 lies far beyond what the stalled run holds: the serve restarts the producer there.
    // (The sink's picture times count from each flushing seek, so positions are checked there.)
    seekAndPlay(rig, 20.0);
    ASSERT_FALSE(session.producer->restartIndices().empty());
    EXPECT_EQ(session.producer->restartIndices().front(), 10);
    EXPECT_GT(rig.recorder.frameCount(), 10u); // pictures after the seek

    // Back to segment 3, never produced: a backward jump restarts the producer at once.
    seekAndPlay(rig, 6.5);
    const auto restarts = session.producer->restartIndices();
    EXPECT_GE(restarts.size(), 2u);
    EXPECT_LT(rig.player->currentTime(), 10.0);

    // To the end from the stored run (playing it all at real speed adds nothing here).
    seekAndPlay(rig, 21.5);
    ASSERT_TRUE(rig.playToEnd(40000));
    EXPECT_EQ(rig.failedCount, 0);
    EXPECT_NEAR(rig.player->currentTime(), 24.0, 0.3);
    EXPECT_FALSE(log.matching("[HLSRemuxSession] seg10: out-of-range fetch").empty());
}

TEST(HLSLocalServerPlayback, ASegmentHeldBack25SecondsStillPlays)
{
    // 25 production seconds at a tenth of real time, with every wait a tenth as long: each
    // request for the held segment ends in a 503 well inside the client's ~10 s of patience, the
    // client asks again at once, and the segment is served when it comes.
    vezl::test::EngineLogCapture log;
    const int threadsBefore = vezl::test::threadsNamed("hls.");
    {
        HlsTestSessionOptions options;
        options.startProducer = false;
        HlsTestSession session(options);
        session.producer->holdBack(1, 25.0);
        session.producer->start(0);
        PlayerRig rig;
        rig.load(session.url("/master.m3u8"));
        ASSERT_TRUE(rig.playToEnd(40000));
        EXPECT_EQ(rig.failedCount, 0);
        EXPECT_EQ(rig.endCount, 1);
        EXPECT_NEAR(pictureSeconds(rig), 6.0, 0.3);
        const auto misses = log.matching("[HLSLocalServer] -> 503 /seg1.mp4 reason=segment[1] empty (segmentCount=3)");
        EXPECT_GE(misses.size(), 1u); // each answered at once, never left silent
        EXPECT_TRUE(log.matching("[HLSLocalServer] seg1: early-header serve missed").empty());
        rig.player.reset();
        session.stop();
        ASSERT_TRUE(waitUntil([&] { return session.server->connectionCount() == 0; }, 5s));
    }
    ASSERT_TRUE(waitUntil([&] { return vezl::test::threadsNamed("hls.") == threadsBefore; }, 5s))
        << vezl::test::threadsNamed("hls.") << " server threads left";
}
