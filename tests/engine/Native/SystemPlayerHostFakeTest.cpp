// SystemPlayerHost over a FakePlayerBackend, for what real GStreamer cannot be made to do on
// demand; each test says why in its first line. Everything else is tested over GStreamer in
// SystemPlayerHostPlaybackTest.
#include "tests/engine/Native/NativeHostRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;
using vezl::test::EngineLogCapture;
using vezl::test::NativeHostRig;
using vezl::test::spinFor;
using vezl::test::waitUntil;

namespace {

void settle() { spinFor(30ms); }

// A fake rig with its item loaded and ready; playing when `play` is set.
std::unique_ptr<NativeHostRig> readyRig(bool play, brisen::NativeHostTimings timings = {})
{
    auto rig = NativeHostRig::fake(timings);
    rig->backend->fakeDuration = 60.0;
    rig->backend->fakePosition = 0.0;
    rig->loadSession("http://127.0.0.1:1/master.m3u8");
    rig->backend->prerolled();
    rig->backend->seekDone(); // the initial seek to 0
    if (play) rig->host->play();
    settle();
    return rig;
}

plat::PlayerError errorWith(int code, std::string text = "it broke")
{
    return plat::PlayerError{"stream", code, std::move(text), {}};
}

} // namespace

TEST(SystemPlayerHostFake, SeekDeadlinePassesBeforeThePlayerCompletes)
{
    // Why fake: GStreamer cannot be made to settle a seek at a chosen moment of a fake clock.
    auto rig = readyRig(false);
    auto call = rig->seek(20.0, 8.0);
    settle();
    EXPECT_TRUE(rig->host->seekInFlight());
    rig->scheduler.advance(7900ms);
    settle();
    EXPECT_TRUE(call->results.empty());
    rig->scheduler.advance(200ms);
    ASSERT_TRUE(waitUntil([&] { return !call->results.empty(); }, 2s));
    EXPECT_EQ(call->results, std::vector<bool>{false});
    EXPECT_FALSE(rig->host->seekInFlight());
    EXPECT_NE(rig->host->currentTime.value(), 20.0); // the deadline moves no time

    rig->backend->fakePosition = 20.0;
    rig->backend->seekDone(); // the player completes after the deadline
    ASSERT_TRUE(waitUntil([&] { return rig->host->currentTime.value() == 20.0; }, 2s));
    EXPECT_EQ(rig->host->renderedTime.value(), 20.0);
    settle();
    EXPECT_EQ(call->results, std::vector<bool>{false}); // resumed once
}

TEST(SystemPlayerHostFake, OnlyTheNewestSeekMovesTheTimesAndTicksSpareCurrentTime)
{
    // Why fake: the moment each seek settles, and the position the player reports meanwhile,
    // must be chosen by the test.
    for (const std::optional<double> deadline :
         {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(-1.0)}) {
        auto rig = readyRig(false);
        rig->backend->seekMovesPosition = false;
        auto first = rig->seek(10.0, deadline);
        auto second = rig->seek(30.0, deadline);
        // The player supersedes the first seek at once: its caller is resumed with true.
        ASSERT_TRUE(waitUntil([&] { return !first->results.empty(); }, 2s));
        EXPECT_EQ(first->results, std::vector<bool>{true});
        EXPECT_TRUE(rig->host->seekInFlight());

        rig->backend->fakePosition = 12.5; // where the pipeline reports itself meanwhile
        const double before = rig->host->currentTime.value();
        rig->scheduler.advance(60s); // no deadline: time alone resumes nothing
        spinFor(300ms);              // periodic ticks
        EXPECT_TRUE(second->results.empty());
        EXPECT_EQ(rig->host->currentTime.value(), before);
        EXPECT_EQ(rig->host->renderedTime.value(), 30.0); // ticks read the seek's target meanwhile

        // The pipeline settles the first seek, which it still moved to; only then is it sent
        // the newest, and settles that.
        ASSERT_EQ(rig->backend->seeks.back().seconds, 10.0);
        const auto sent = rig->backend->seeks.size();
        rig->backend->seekDone();
        settle();
        EXPECT_TRUE(second->results.empty());
        ASSERT_EQ(rig->backend->seeks.size(), sent + 1);
        EXPECT_EQ(rig->backend->seeks.back().seconds, 30.0);
        rig->backend->fakePosition = 30.0;
        rig->backend->seekDone();
        ASSERT_TRUE(waitUntil([&] { return !second->results.empty(); }, 2s));
        EXPECT_EQ(second->results, std::vector<bool>{true});
        EXPECT_FALSE(rig->host->seekInFlight());
        EXPECT_EQ(rig->host->currentTime.value(), 30.0);
        EXPECT_EQ(first->results.size(), 1u);
        EXPECT_EQ(rig->host->seekGeneration(), 2u);
    }
}

TEST(SystemPlayerHostFake, FailureAfterPlaybackIsConfirmedOrClearedFiveSecondsLater)
{
    // Why fake: GStreamer never plays an item again after an error, and its position cannot be
    // moved by a chosen amount after one; here the pipeline's position is the test's.
    struct Case {
        const char* name;
        double moveBy; // rendered time moved after the failure
        bool cleared;
    };
    const Case cases[] = {
        {"stopped", 0.0, false},
        {"moved exactly 0.5 s", 0.5, false},
        {"moved 0.6 s", 0.6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLogCapture logs;
        auto rig = readyRig(true);
        ASSERT_TRUE(waitUntil([&] { return rig->host->hasEverPlayed(); }, 2s));
        rig->backend->fakePosition = 1.0;
        ASSERT_TRUE(waitUntil([&] { return rig->host->renderedTime.value() == 1.0; }, 2s));
        rig->backend->error(errorWith(plat::PlayerError::notNegotiated, "lost"));
        settle();
        const auto sid = "[SystemPlayerHost] #" + std::to_string(rig->host->sessionID());
        EXPECT_TRUE(logs.has(sid +
                             " item.status=.failed after playback established (tcs=1 clock=1.00); "
                             "deferring possibly-spurious failure: lost"));
        rig->backend->fakePosition = 1.0 + c.moveBy;
        ASSERT_TRUE(waitUntil([&] { return rig->host->renderedTime.value() == 1.0 + c.moveBy; }, 2s));
        rig->scheduler.advance(4900ms);
        settle();
        EXPECT_EQ(rig->host->failureMessage.value(), std::nullopt);
        rig->scheduler.advance(100ms);
        settle();
        if (c.cleared) {
            EXPECT_EQ(rig->host->failureMessage.value(), std::nullopt);
            EXPECT_NE(logs.last(sid + " deferred failure cleared").find(" advanced=true)"), std::string::npos);
        } else {
            EXPECT_EQ(rig->host->failureMessage.value(), std::optional<std::string>("lost"));
            EXPECT_FALSE(logs.last(sid + " deferred failure confirmed: player stopped (tcs=1").empty());
        }
        // Never a display rejection once playback was established.
        EXPECT_EQ(rig->host->pendingDisplayRejection.value(), std::nullopt);
    }
}

TEST(SystemPlayerHostFake, DeferredFailureEndsSilentlyWhenSupersededOrReplaced)
{
    // Why fake: the moment the check runs must be chosen, and GStreamer cannot be made to fail
    // an item at a chosen moment of playback.
    EngineLogCapture logs;
    auto rig = readyRig(true);
    ASSERT_TRUE(waitUntil([&] { return rig->host->hasEverPlayed(); }, 2s));
    // A load that surfaces end failures: one pipeline error is both an end failure and the
    // item's failure, two accepted failures; the second supersedes the first.
    rig->host->load({.url = "http://127.0.0.1:1/live.m3u8",
                     .perFrameHDR = false,
                     .skipInitialSeek = true,
                     .surfaceEndFailures = true});
    rig->backend->prerolled();
    rig->host->play();
    ASSERT_TRUE(waitUntil([&] { return rig->host->hasEverPlayed(); }, 2s));
    rig->backend->error(errorWith(7, "first"));
    settle();
    const auto sid = "[SystemPlayerHost] #" + std::to_string(rig->host->sessionID());
    EXPECT_EQ(logs.matching(sid + " item.status=.failed after playback established").size(), 2u);
    rig->scheduler.advance(5s);
    settle();
    EXPECT_EQ(rig->host->failureMessage.value(), std::optional<std::string>("first"));
    EXPECT_EQ(logs.matching(sid + " deferred failure confirmed: player stopped").size(), 1u);
    EXPECT_EQ(rig->endFailureCount.back(), 0); // surfaced, so not counted

    // Replaced before its check: the failure of an item that is no longer current publishes nothing.
    rig->loadSession("http://127.0.0.1:1/b.m3u8");
    rig->backend->prerolled();
    rig->backend->seekDone(); // the initial seek to 0
    rig->host->play();
    ASSERT_TRUE(waitUntil([&] { return rig->host->hasEverPlayed(); }, 2s));
    rig->backend->error(errorWith(7, "second"));
    settle();
    rig->loadSession("http://127.0.0.1:1/c.m3u8");
    rig->scheduler.advance(10s);
    settle();
    EXPECT_EQ(rig->host->failureMessage.value(), std::nullopt);
    EXPECT_EQ(rig->endFailureCount.back(), 1); // the end failure of the played item was counted
}

TEST(SystemPlayerHostFake, StartupFailuresWithOurDisplayCodesBecomeRejections)
{
    // Why fake: a missing plugin (as opposed to a missing decoder, tested over GStreamer) cannot
    // be made on demand without breaking the pipeline itself.
    struct Case {
        int code;
        bool rejection;
    };
    const Case cases[] = {
        {plat::PlayerError::missingDecoder, true},
        {plat::PlayerError::notNegotiated, true},
        {plat::PlayerError::missingPlugin, true},
        {3, false},
        {0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto rig = NativeHostRig::fake();
        rig->loadSession("http://127.0.0.1:1/master.m3u8");
        rig->backend->error(errorWith(c.code, "cannot show"));
        settle();
        if (c.rejection) {
            EXPECT_EQ(rig->host->pendingDisplayRejection.value(), (brisen::DisplayRejection{c.code, "cannot show"}));
            EXPECT_EQ(rig->host->failureMessage.value(), std::nullopt);
        } else {
            EXPECT_EQ(rig->host->pendingDisplayRejection.value(), std::nullopt);
            EXPECT_EQ(rig->host->failureMessage.value(), std::optional<std::string>("cannot show"));
        }
        // The next load clears both.
        rig->loadSession("http://127.0.0.1:1/media.m3u8");
        EXPECT_EQ(rig->host->pendingDisplayRejection.value(), std::nullopt);
        EXPECT_EQ(rig->host->failureMessage.value(), std::nullopt);
    }
}

TEST(SystemPlayerHostFake, StallSignalsAndAccessLogLines)
{
    // Why fake: GStreamer's buffer level cannot be made to run dry on demand, and 1.22's HLS
    // client posts download statistics for the master playlist only.
    EngineLogCapture logs;
    auto rig = readyRig(true);
    ASSERT_TRUE(
        waitUntil([&] { return rig->host->timeControlStatus.value() == plat::TimeControlStatus::playing; }, 2s));
    rig->backend->buffering(40); // playing -> waiting for data: one stall
    rig->backend->warning({404, "resource", "", "Couldn't download fragment"});
    rig->backend->warning({-1, "stream", "", "Fragment download failed, retrying"});
    rig->backend->warning({-1, "stream", "", "Some other oddity"});
    settle();
    EXPECT_EQ(rig->host->stallCount.value(), 3);
    const auto sid = "[SystemPlayerHost] #" + std::to_string(rig->host->sessionID());
    EXPECT_EQ(logs.matching(sid + " -15628 loader poison: surfacing as stall signal").size(), 2u);

    for (int i = 0; i < 7; ++i)
        rig->backend->downloaded({"http://127.0.0.1:1/seg" + std::to_string(i) + ".mp4?t=secret", "127.0.0.1", 100, 1});
    EXPECT_EQ(logs.matching(sid + " accessLog uri=").size(), 5u);
    EXPECT_EQ(logs.last(sid + " accessLog uri="),
              sid + " accessLog uri=http://127.0.0.1/seg4.mp4 server=127.0.0.1 bytes=100 reqs=1");
    rig->loadSession("http://127.0.0.1:1/master.m3u8"); // the count starts again per item
    rig->backend->downloaded({"", "", 5, 0});
    const auto sid2 = "[SystemPlayerHost] #" + std::to_string(rig->host->sessionID());
    EXPECT_TRUE(logs.has(sid2 + " accessLog uri=- server=- bytes=5 reqs=0"));
    EXPECT_EQ(rig->host->stallCount.value(), 3); // never reset by a load
}

TEST(SystemPlayerHostFake, RangeQueries)
{
    // Why fake: GStreamer's seekable and loaded ranges cannot be chosen by a test.
    struct Case {
        std::vector<plat::TimeRange> seekable, loaded;
        double position;
        double seekableEnd, bufferedEnd;
    };
    const double inf = INFINITY;
    const Case cases[] = {
        {{}, {{0, 8}, {10.5, 19.5}}, 10.0, 0, 30},
        {{{0, 60}}, {{0, 8}}, 10.0, 60, 10},
        {{{0, 20}, {30, 30}}, {{11.5, 10}}, 10.0, 60, 10},
        {{{0, inf}}, {{0, inf}, {9, 3}}, 10.0, 0, 12},
    };
    for (const auto& c : cases) {
        auto rig = readyRig(false);
        rig->backend->fakeSeekable = c.seekable;
        rig->backend->fakeLoaded = c.loaded;
        rig->backend->fakePosition = c.position;
        EXPECT_EQ(rig->host->seekableEnd(), c.seekableEnd);
        EXPECT_EQ(rig->host->bufferedEnd(), c.bufferedEnd);
        rig->host->unloadCurrentItem(false);
        EXPECT_EQ(rig->host->seekableEnd(), 0);
        EXPECT_EQ(rig->host->bufferedEnd(), 0);
    }
}

TEST(SystemPlayerHostFake, LoadOptionsInitialSeekAndParkedPlayerOnSwap)
{
    // Why fake: the requests the host makes of the player (seeks, forward buffer) are read from
    // the backend's record, and a player parked by someone else is set up by hand.
    EngineLogCapture logs;
    auto rig = NativeHostRig::fake();
    rig->host->load({.url = "http://127.0.0.1:1/a.m3u8", .skipInitialSeek = true, .surfaceEndFailures = true});
    rig->backend->prerolled();
    settle();
    EXPECT_TRUE(rig->backend->seeks.empty()); // skipInitialSeek: none at all
    EXPECT_EQ(rig->backend->loads.back().forwardBufferSeconds, 0.0);

    rig->loadSession("http://127.0.0.1:1/b.m3u8", 12.5);
    EXPECT_EQ(rig->host->currentTime.value(), 12.5) << "a resumed load stands at its start position";
    rig->backend->prerolled();
    settle();
    ASSERT_EQ(rig->backend->seeks.size(), 1u);
    EXPECT_EQ(rig->backend->seeks[0].seconds, 12.5);
    EXPECT_EQ(rig->backend->seeks[0].tolerance, plat::SeekTolerance::exact);
    EXPECT_EQ(rig->backend->loads.back().forwardBufferSeconds, 4.0);
    EXPECT_EQ(rig->host->seekGeneration(), 0u); // the initial seek is not one of the host's seeks
    rig->backend->seekDone();
    rig->host->play();
    settle();
    const double time = rig->host->currentTime.value();
    const float rate = rig->host->rate.value();
    EXPECT_EQ(rate, 1.0f);

    // Something paused the player behind the host's back; the swap keeps the play intent.
    rig->host->systemPlayer().pause();
    rig->loadSession("http://127.0.0.1:1/c.m3u8", std::nullopt, true);
    EXPECT_EQ(rig->host->currentTime.value(), time);
    EXPECT_FALSE(rig->host->isReady.value());
    rig->backend->prerolled();
    settle();
    const auto p = "[SystemPlayerHost] #" + std::to_string(rig->host->sessionID());
    EXPECT_TRUE(logs.has(p +
                         " readyToPlay with play intent but player parked (swallowed play() during item "
                         "swap); re-issuing play()"));
    EXPECT_EQ(rig->host->systemPlayer().rate(), 1.0f);
    EXPECT_EQ(logs.matching(p + " firstFrameShown=false t+0.00s").size(), 1u);
}
