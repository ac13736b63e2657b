// SystemPlayerHost over GStreamer, headless, playing what real remux sessions serve from their
// loopback servers: the segments are made on demand, far seeks restart the session's producer,
// and a session that goes away takes its server with it.
#include "tests/engine/Native/NativeHostRig.h"

#include "engine/Network/HLSLocalServer.h"
#include "tests/engine/Video/Session/SessionRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;
using plat::TimeControlStatus;
using vezl::test::EngineLogCapture;
using vezl::test::makeSession;
using vezl::test::mediaFixture;
using vezl::test::NativeHostRig;
using vezl::test::SessionRoot;
using vezl::test::SessionSettle;
using vezl::test::spinFor;
using vezl::test::waitUntil;

namespace {

std::string sessionHostPrefix(const NativeHostRig& rig)
{
    return "[SystemPlayerHost] #" + std::to_string(rig.host->sessionID());
}

// A started session over a local media fixture.
struct ServedSession {
    ServedSession(const SessionRoot& root, const std::string& fixture)
        : session(makeSession(mediaFixture(fixture).string(), root))
        , playlist(session->start())
    {
    }
    ~ServedSession() { session->stop(); }
    std::function<bool()> seekGate() const { return brisen::HLSLocalServer::seekGate(session->server()); }
    std::shared_ptr<brisen::HLSRemuxSession> session;
    std::string playlist;
};

} // namespace

TEST(NativeHostOverSession, PlaysASessionWithExactSeeksToItsEnd)
{
    EngineLogCapture logs;
    SessionSettle settle;
    SessionRoot root;
    ServedSession served(root, "h264-aac-10s.mp4");
    auto rig = NativeHostRig::gst();
    rig->seekReady = served.seekGate();
    rig->loadSession(served.playlist);
    ASSERT_TRUE(waitUntil([&] { return rig->host->isReady.value(); }, 30s));
    EXPECT_NEAR(rig->host->duration.value(), 10.0, 0.3);

    // Two seeks at once; the far one restarts the producer at its segment. Each caller
    // resumes once, the newest with success, and the times show only the newest target.
    auto superseded = rig->seek(3.0, std::nullopt);
    auto newest = rig->seek(8.5, 8.0);
    ASSERT_TRUE(waitUntil([&] { return !newest->results.empty(); }, 20s));
    spinFor(300ms);
    EXPECT_EQ(superseded->results.size(), 1u);
    EXPECT_EQ(newest->results, std::vector<bool>{true});
    EXPECT_NEAR(rig->host->currentTime.value(), 8.5, 0.05);
    EXPECT_NEAR(rig->host->renderedTime.value(), 8.5, 0.05);
    for (double t : rig->currentTime) EXPECT_TRUE(t == 0.0 || std::abs(t - 8.5) < 0.05) << t;

    rig->host->play();
    ASSERT_TRUE(waitUntil([&] { return rig->host->didReachEnd.value(); }, 20s));
    EXPECT_NEAR(rig->host->currentTime.value(), 10.0, 0.3);
    EXPECT_EQ(rig->host->failureMessage.value(), std::nullopt);
    EXPECT_EQ(rig->host->pendingDisplayRejection.value(), std::nullopt);
    EXPECT_EQ(rig->endFailureCount.back(), 0);
    EXPECT_GT(rig->recorder.frameCount(), 20u);
    EXPECT_GE(served.session->diagnosticStats().serverRequestCount, 4); // playlist, init, two segments
    EXPECT_TRUE(logs.has(sessionHostPrefix(*rig) + " didPlayToEndTime"));
    rig->host->unloadCurrentItem(false);
}

TEST(NativeHostOverSession, InPlaceSwapToAnotherSessionKeepsTheLastPicture)
{
    SessionSettle settle;
    SessionRoot root;
    ServedSession first(root, "h264-aac-10s.mp4");
    ServedSession second(root, "h264-aac-10s.ts");
    auto rig = NativeHostRig::gst();
    rig->seekReady = first.seekGate();
    rig->loadSession(first.playlist);
    ASSERT_TRUE(waitUntil([&] { return rig->host->isReady.value(); }, 30s));
    rig->host->play();
    ASSERT_TRUE(waitUntil([&] { return rig->host->renderedTime.value() > 1.0; }, 20s));

    bool blanked = false;
    auto& surface = rig->host->playerLayer();
    QObject::connect(&surface, &plat::VideoSurface::frameChanged, &surface, [&] {
        if (!surface.currentFrame().isValid()) blanked = true;
    });
    rig->seekReady = second.seekGate();
    rig->loadSession(second.playlist, 7.0, true);
    // The old session may go as soon as the swap has begun: the picture stays up regardless.
    first.session->stop();
    EXPECT_FALSE(rig->host->isReady.value());
    EXPECT_TRUE(rig->host->playIntent());

    ASSERT_TRUE(waitUntil([&] { return rig->host->isReady.value(); }, 30s));
    ASSERT_TRUE(waitUntil([&] { return rig->host->timeControlStatus.value() == TimeControlStatus::playing; }, 20s));
    spinFor(200ms);
    EXPECT_GE(rig->host->renderedTime.value(), 6.95);
    ASSERT_TRUE(waitUntil([&] { return rig->host->didReachEnd.value(); }, 20s));
    EXPECT_FALSE(blanked);
    EXPECT_FALSE(rig->recorder.lastWasEmpty());
    EXPECT_NEAR(rig->host->duration.value(), 10.0, 0.3);
    EXPECT_EQ(rig->host->failureMessage.value(), std::nullopt);
    rig->host->unloadCurrentItem(false);
}

TEST(NativeHostOverSession, StoredSegmentsThatGoBadMidPlayAreAFailureOrAWait)
{
    // Once playback is under way, the session's middle segment (stored, and already fetched
    // once) is taken away (the server answers 404) or turned into garbage (served as it is),
    // and a seek back into it makes the player fetch it again. A 404 fails the item after the
    // deferral; garbage fails nothing and leaves the player waiting for usable data. (GStreamer takes a
    // last segment that cannot be fetched as the end of the stream, so the middle one is used.)
    enum class Harm { removed, garbage };
    struct Case {
        const char* name;
        Harm harm;
        bool failure;
    };
    for (const Case& c : {Case{"404", Harm::removed, true}, Case{"garbage", Harm::garbage, false}}) {
        SCOPED_TRACE(c.name);
        EngineLogCapture logs;
        SessionSettle settle;
        SessionRoot root;
        ServedSession served(root, "h264-aac-10s.mp4");
        const auto middle = served.session->cache()->sessionDir() / "seg-1.m4s";
        ASSERT_TRUE(vezl::test::eventually([&] { return std::filesystem::exists(middle); }, 20s));
        brisen::NativeHostTimings timings;
        timings.failureConfirmDelay = 1s;
        auto rig = NativeHostRig::gst(timings);
        rig->seekReady = served.seekGate();
        rig->loadSession(served.playlist);
        ASSERT_TRUE(waitUntil([&] { return rig->host->isReady.value(); }, 30s));
        rig->host->play();
        ASSERT_TRUE(waitUntil([&] { return rig->host->hasEverPlayed(); }, 20s));
        if (c.harm == Harm::removed) {
            std::filesystem::remove(middle);
        } else {
            const auto size = std::filesystem::file_size(middle);
            std::ofstream(middle, std::ios::binary | std::ios::trunc) << std::string(size, '\x5a');
        }
        rig->seek(4.5, std::nullopt);
        const auto p = sessionHostPrefix(*rig);
        if (c.failure) {
            ASSERT_TRUE(waitUntil([&] { return rig->host->failureMessage.value().has_value(); }, 30s));
            EXPECT_NE(rig->host->failureMessage.value()->find("network error"), std::string::npos);
            EXPECT_FALSE(logs.last(p + " item.status=.failed after playback established").empty());
            EXPECT_FALSE(logs.last(p + " deferred failure confirmed: player stopped").empty());
            EXPECT_EQ(rig->endFailureCount.back(), 1);
            EXPECT_FALSE(logs.last("[HLSLocalServer] -> 404 /seg1.mp4").empty());
        } else {
            ASSERT_TRUE(waitUntil(
                [&] { return rig->host->timeControlStatus.value() == TimeControlStatus::waitingToPlayAtSpecifiedRate; },
                10s));
            spinFor(3000ms);
            EXPECT_EQ(rig->host->failureMessage.value(), std::nullopt);
            EXPECT_EQ(rig->host->timeControlStatus.value(), TimeControlStatus::waitingToPlayAtSpecifiedRate);
            EXPECT_LT(rig->host->renderedTime.value(), 5.0);
        }
        EXPECT_EQ(rig->host->pendingDisplayRejection.value(), std::nullopt);
        EXPECT_FALSE(rig->host->didReachEnd.value());
        rig->host->unloadCurrentItem(false);
    }
}
