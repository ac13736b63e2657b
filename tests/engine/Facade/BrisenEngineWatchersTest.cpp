// The native watchers over a real remux session and a fake player: the player's stalls, pauses,
// deaths and rejections are chosen by the test, and time moves on the fake scheduler.
//
// Why fake: GStreamer's buffer level cannot be made to run dry at a chosen moment, its items
// cannot be made to die after playback started on demand, and a display rejection needs a
// missing decoder for a stream the session would not have produced.
#include "tests/engine/Facade/EngineAccess.h"
#include "tests/engine/Facade/FacadeRig.h"

#include "engine/Native/SystemPlayerHost.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "platform/Media/PlayerError.h"
#include "platform/Media/SystemPlayer.h"
#include "tests/support/MediaFixtures.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <gtest/gtest.h>

using brisen::PlaybackState;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// A rig playing a local H.264 file through the real session on a fake player.
std::unique_ptr<FacadeRig> playingRig(bool autoPreroll = true, int frozenPositionMs = 0)
{
    auto rig = std::make_unique<FacadeRig>(FacadeRig::Player::fake);
    rig->autoPreroll = autoPreroll;
    rig->frozenPositionMs = frozenPositionMs;
    auto outcome = rig->load(QUrl::fromLocalFile(QString::fromStdString(mediaFixture("h264-aac-10s.mp4").string()))
                                 .toString()
                                 .toStdString());
    EXPECT_TRUE(FacadeRig::finish(outcome));
    EXPECT_FALSE(outcome->error) << describeError(outcome->error);
    // The player counts a stall only once it has played: a slow machine can still be starting it
    // when the test's first buffering arrives, which would then be the start's, not a stall.
    if (autoPreroll) {
        EXPECT_TRUE(waitUntil(
            [&] {
                auto* player = rig->engine->currentSystemPlayer().value();
                return player && player->timeControlStatus() == plat::TimeControlStatus::playing;
            },
            10s));
    }
    spinFor(50ms);
    return rig;
}

void settle() { spinFor(30ms); }

// Fetches one media segment of the session's playlist, as the player would.
bool fetchSegment(brisen::BrisenEngine& engine)
{
    auto* session = engine.nativeSessionForTesting();
    const auto playlist = session ? session->mediaPlaylistURL() : std::nullopt;
    if (!playlist) return false;
    QNetworkAccessManager net;
    auto get = [&](const QUrl& url) {
        std::unique_ptr<QNetworkReply> reply(net.get(QNetworkRequest(url)));
        waitUntil([&] { return reply->isFinished(); }, 20s);
        return reply->readAll();
    };
    const QUrl base(QString::fromStdString(*playlist));
    for (const auto& line : get(base).split('\n'))
        if (!line.isEmpty() && !line.startsWith('#')) return !get(base.resolved(QUrl(QString(line)))).isEmpty();
    return false;
}

int count(const EngineLogCapture& logs, const std::string& prefix)
{
    return static_cast<int>(logs.matching(prefix).size());
}

const std::string kNudge = "[BrisenEngine] re-engaging stalled system player (stall + 6s without fetches)";
const std::string kReload = "[BrisenEngine] nudge did not revive the consumer; reloading item at ";

} // namespace

// A player that waits without fetching, or that says it plays while its position stands still
// (its pipeline holds full queues whose sinks wait for good), is nudged and then reloaded.
TEST(BrisenEngineWatchers, AStallWithoutFetchesIsNudgedAfterSixSecondsThenReloaded)
{
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "the position stands while playing" : "the buffer runs dry");
        EngineLogCapture logs;
        auto rig = playingRig(true, frozen ? 100 : 0);
        ASSERT_EQ(rig->engine->state().value(), PlaybackState::playing());
        const size_t loadsBefore = rig->backend->loads.size();
        const size_t timers = rig->scheduler.pendingCount();
        if (frozen)
            rig->backend->fakePosition = 3.0; // and there it stays
        else
            rig->backend->buffering(40); // playing -> waiting: one stall
        // The watch starts on a later turn of the event loop (late on a loaded machine): its clock
        // runs from when its wait is scheduled.
        ASSERT_TRUE(waitUntil([&] { return rig->scheduler.pendingCount() > timers; }, 10s));
        settle();
        rig->scheduler.advance(5s);
        settle();
        EXPECT_EQ(count(logs, kNudge), 0);
        rig->scheduler.advance(1s);
        settle();
        EXPECT_EQ(count(logs, kNudge), 1);
        // The nudge's seek lands where the position stood, and it stands there again.
        spinFor(frozen ? 500ms : 0ms);
        rig->scheduler.advance(6s);
        settle();
        EXPECT_EQ(count(logs, kReload), 1);
        ASSERT_EQ(rig->backend->loads.size(), loadsBefore + 1); // a fresh item for the same URL
        EXPECT_EQ(rig->backend->loads.back().url, rig->backend->loads[loadsBefore - 1].url);
    }
}

// A player that settles a seek and never moves on from it (its sound server's stream wedged by
// the flushes) takes no nudge, which is one more such seek: its item is reloaded at once, at the
// seek's target. The fresh item's start is no seek, so a stand after it takes the nudge's way.
TEST(BrisenEngineWatchers, APositionThatStandsFromASeekOnIsReloadedAtOnce)
{
    const std::string kReloadAtOnce = "[BrisenEngine] the position stood from the seek on; reloading item at ";
    EngineLogCapture logs;
    auto rig = playingRig(true, 100);
    auto& e = *rig->engine;
    // The fake player's item reports no duration when ready; the real one's does.
    rig->backend->durationChanged(10.0);
    brisen::BrisenEngineTestAccess::setDuration(e, 10.0);
    rig->backend->fakePosition = 3.0; // it has played
    spinFor(200ms);
    const size_t loadsBefore = rig->backend->loads.size();
    auto seek = startCapture(e.seek(6.0));
    ASSERT_TRUE(waitUntil([&] { return seek->done; }, 5s));
    // The seek lands on 6 s, and there the position stands.
    ASSERT_TRUE(waitUntil([&] { return count(logs, kReloadAtOnce) == 1; }, 2s));
    EXPECT_TRUE(logs.last(kReloadAtOnce).starts_with(kReloadAtOnce + "6.00s")) << logs.last(kReloadAtOnce);
    EXPECT_EQ(count(logs, "[BrisenEngine] re-engaging stalled system player"), 0);
    ASSERT_EQ(rig->backend->loads.size(), loadsBefore + 1);
    EXPECT_EQ(rig->backend->loads.back().url, rig->backend->loads[loadsBefore - 1].url);
    // The fresh item stands too: the nudge's way, not another reload at once.
    spinFor(600ms);
    EXPECT_EQ(count(logs, kReloadAtOnce), 1);
    EXPECT_EQ(rig->backend->loads.size(), loadsBefore + 1);
}

// The player loads its item again where it stood when its output clock leapt. The fresh
// pipeline's landing is its start, not a seek: standing there while it opens its output is the
// nudge's way, not a second reload at once (which left a loaded machine's sound off for seconds).
TEST(BrisenEngineWatchers, AStandAfterTheReloadForALeaptOutputClockIsNoSecondReloadAtOnce)
{
    const std::string kReloadAtOnce = "[BrisenEngine] the position stood from the seek on; reloading item at ";
    EngineLogCapture logs;
    auto rig = playingRig(true, 100);
    auto& e = *rig->engine;
    rig->backend->durationChanged(10.0);
    brisen::BrisenEngineTestAccess::setDuration(e, 10.0);
    for (int i = 0; i < 6; ++i) { // it plays
        rig->backend->fakePosition = 3.0 + 0.05 * i;
        spinFor(30ms);
    }
    auto& host = *e.nativeHostForTesting();
    const int stallsBefore = host.stallCount.value();
    const size_t loadsBefore = rig->backend->loads.size();
    rig->backend->outputClockLeapt(3.0e9);
    ASSERT_EQ(rig->backend->loads.size(), loadsBefore + 1);
    // The reload prerolls and lands where the position stood, and there the position stands.
    ASSERT_TRUE(waitUntil([&] { return host.stallCount.value() > stallsBefore; }, 5s));
    spinFor(300ms);
    EXPECT_EQ(count(logs, kReloadAtOnce), 0);
    EXPECT_EQ(rig->backend->loads.size(), loadsBefore + 1) << "reloaded again before the reload had started";
}

TEST(BrisenEngineWatchers, AProducerAheadOfAPlayerStillStartingItsItemIsNotWedged)
{
    // A long source: the producer soon stands its whole forward window ahead of a player that
    // fetches nothing and whose clock stands still. While the player has not started its item
    // (prerolling, then settling its first seek) that is a slow start, and the producer parks;
    // once the item has played, a player that stops fetching is wedged within five checks.
    const std::string kWedge = "[HLSSegmentProducer] backpressure WEDGE BROKEN";
    EngineLogCapture logs;
    FacadeRig rig(FacadeRig::Player::fake);
    rig.autoPreroll = false;
    auto outcome = rig.load(
        QUrl::fromLocalFile(QString::fromStdString(mediaFixture("arabic-english-subs-150s.mkv").string()))
            .toString()
            .toStdString());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    rig.engine->play();
    // The producer cuts its window of small segments in well under two seconds, then parks.
    spinFor(8s);
    EXPECT_EQ(count(logs, kWedge), 0) << "a player still starting is not wedged";

    rig.backend->prerolled();
    ASSERT_TRUE(waitUntil(
        [&] { return rig.engine->nativeHostForTesting()->timeControlStatus.value() == plat::TimeControlStatus::playing; },
        10s));
    EXPECT_TRUE(waitUntil([&] { return count(logs, kWedge) > 0; }, 10s)) << "a player that played and stopped is";
}

TEST(BrisenEngineWatchers, AFetchOrANewerStallCancelsTheFollowUp)
{
    {
        SCOPED_TRACE("the player fetches a segment meanwhile");
        EngineLogCapture logs;
        auto rig = playingRig();
        rig->backend->buffering(40);
        settle();
        ASSERT_TRUE(fetchSegment(*rig->engine));
        rig->scheduler.advance(12s);
        settle();
        EXPECT_EQ(count(logs, kNudge), 0);
        EXPECT_EQ(count(logs, kReload), 0);
    }
    {
        SCOPED_TRACE("a second stall restarts the clock");
        EngineLogCapture logs;
        auto rig = playingRig();
        rig->backend->buffering(40);
        settle();
        rig->scheduler.advance(4s);
        settle();
        rig->backend->buffering(100);
        rig->backend->buffering(30); // the second stall
        settle();
        rig->scheduler.advance(4s); // 8 s after the first, 4 s after the second
        settle();
        EXPECT_EQ(count(logs, kNudge), 0);
        rig->scheduler.advance(2s);
        settle();
        EXPECT_EQ(count(logs, kNudge), 1);
    }
}

// A stop ends the session's follow-ups, which would otherwise sleep on past it (and past the
// engine) until their time came.
TEST(BrisenEngineWatchers, AStopEndsTheStallAndItemDeathFollowUps)
{
    using Access = brisen::BrisenEngineTestAccess;
    struct Case {
        const char* name;
        void (*trigger)(plat::FakePlayerBackend&);
        plat::TaskHandle (*followUp)(const brisen::BrisenEngine&);
    } cases[] = {
        {"a stall", [](plat::FakePlayerBackend& b) { b.buffering(40); }, Access::stallFollowUp},
        {"a dead item", [](plat::FakePlayerBackend& b) { b.error(plat::PlayerError{"stream", 7, "gone", {}}); },
         Access::itemDeathFollowUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = playingRig();
        c.trigger(*rig->backend);
        ASSERT_TRUE(waitUntil([&] { return !c.followUp(*rig->engine).isFinished(); }, 10s));
        const plat::TaskHandle followUp = c.followUp(*rig->engine);
        settle(); // asleep on the scheduler
        rig->engine->stop();
        EXPECT_TRUE(waitUntil([&] { return followUp.isFinished(); }, 5s));
    }
}

TEST(BrisenEngineWatchers, PausesDuringStallRecoveryAreReassertedThreeTimes)
{
    EngineLogCapture logs;
    auto rig = playingRig();
    auto& player = rig->engine->nativeHostForTesting()->systemPlayer();
    rig->backend->buffering(40);
    rig->backend->buffering(100);
    settle();
    for (int k = 1; k <= 3; ++k) {
        player.pause(); // the player pauses by itself
        settle();
        EXPECT_EQ(rig->engine->state().value(), PlaybackState::playing());
        EXPECT_TRUE(rig->backend->playing.value_or(false)) << k;
        EXPECT_TRUE(logs.has("[BrisenEngine] spurious pause during stall recovery; re-asserting play (" +
                             std::to_string(k) + "/3)"));
    }
    player.pause(); // the fourth is believed
    settle();
    EXPECT_EQ(rig->engine->state().value(), PlaybackState::paused());
}

// The player pauses by itself at the end of its item; in the stall-recovery window that pause
// was re-asserted and the player, told to play at its end, started the film over.
TEST(BrisenEngineWatchers, TheEndOfTheItemDuringStallRecoveryEndsPlaybackInsteadOfStartingOver)
{
    struct Case {
        const char* name;
        std::optional<double> seekTo; // a skip forward near the end; none: played into the end
    } cases[] = {
        {"a seek past the end", 18.0},
        {"a seek to the end", 10.0},
        {"played into the end", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLogCapture logs;
        auto rig = playingRig();
        auto& e = *rig->engine;
        rig->backend->autoCompleteSeeks = true;
        // The fake player's item reports no duration when ready; the real one's does.
        rig->backend->durationChanged(10.0);
        brisen::BrisenEngineTestAccess::setDuration(e, 10.0);
        rig->backend->buffering(40); // a stall opens the recovery window
        rig->backend->buffering(100);
        settle();
        ASSERT_EQ(e.state().value(), PlaybackState::playing());
        if (c.seekTo) {
            auto seek = startCapture(e.seek(*c.seekTo));
            ASSERT_TRUE(waitUntil([&] { return seek->done; }, 5s));
            EXPECT_DOUBLE_EQ(e.clock().currentTime.value(), 10.0);
        }
        const auto seeksBefore = rig->backend->seeks.size();
        rig->backend->endOfStream(); // the player reaches its end and pauses there
        settle();
        EXPECT_EQ(e.state().value(), PlaybackState::ended());
        EXPECT_EQ(count(logs, "[BrisenEngine] spurious pause during stall recovery"), 0);
        EXPECT_FALSE(rig->backend->playing.value_or(false)) << "the player was told to play again";
        EXPECT_EQ(rig->backend->seeks.size(), seeksBefore) << "the player was sent back to the start";
    }
}

TEST(BrisenEngineWatchers, ADeadItemIsRevivedThreeTimesAtOneSpotThenReportedAsAnError)
{
    EngineLogCapture logs;
    auto rig = playingRig();
    for (int attempt = 1; attempt <= 4; ++attempt) {
        SCOPED_TRACE(attempt);
        rig->backend->error(plat::PlayerError{"stream", 7, "segment unavailable", {}});
        settle();
        rig->scheduler.advance(3s);
        settle();
        if (attempt <= 3) {
            EXPECT_EQ(count(logs, "[BrisenEngine] item death (failedToPlayToEndTime) at "), attempt);
            EXPECT_NE(logs.last("[BrisenEngine] item death").find("(attempt " + std::to_string(attempt) + ","),
                      std::string::npos);
            rig->backend->prerolled();
            rig->engine->nativeHostForTesting()->play();
            settle();
        }
    }
    EXPECT_NE(logs.last("[BrisenEngine] item death").find("revive budget exhausted, giving up"), std::string::npos);
    EXPECT_EQ(rig->engine->state().value().kind(), PlaybackState::Kind::error);
}

TEST(BrisenEngineWatchers, APendingRecoveryTargetIsClearedOnLandingOrDroppedAfterSteadyPlayback)
{
    EngineLogCapture logs;
    auto rig = playingRig();
    auto& e = *rig->engine;
    auto* host = e.nativeHostForTesting();
    e.setPendingRecoverySeekTargetForTesting(120.0);
    host->renderedTime = 118.0; // as the host reports the frame on screen
    EXPECT_EQ(e.pendingRecoverySeekTargetForTesting(), std::nullopt);
    EXPECT_TRUE(logs.matching("[BrisenEngine] pending recovery seek target").empty());

    e.setPendingRecoverySeekTargetForTesting(120.0);
    for (double t = 40.0; t <= 43.01 && e.pendingRecoverySeekTargetForTesting(); t += 0.5) {
        host->renderedTime = t;
    }
    EXPECT_EQ(e.pendingRecoverySeekTargetForTesting(), std::nullopt);
    EXPECT_TRUE(logs.has("[BrisenEngine] pending recovery seek target 120.00s dropped (playback resumed elsewhere)"));
}

TEST(BrisenEngineWatchers, ADisplayRejectionFallsBackToTheMediaPlaylistOnceThenFails)
{
    EngineLogCapture logs;
    auto rig = playingRig(false); // the item never prerolls: a start-up failure
    auto* session = rig->engine->nativeSessionForTesting();
    ASSERT_NE(session, nullptr);
    session->setServingMasterPlaylist(true);
    const size_t loadsBefore = rig->backend->loads.size();
    rig->backend->error(plat::PlayerError{"stream", plat::PlayerError::missingDecoder, "no decoder", {}});
    settle();
    ASSERT_EQ(rig->backend->loads.size(), loadsBefore + 1);
    EXPECT_EQ(rig->backend->loads.back().url, session->mediaPlaylistURL().value());
    EXPECT_EQ(rig->engine->state().value(), PlaybackState::playing());
    EXPECT_FALSE(logs.matching("[BrisenEngine] display rejected the master (code=").empty());
    rig->backend->error(plat::PlayerError{"stream", plat::PlayerError::missingDecoder, "still no decoder", {}});
    settle();
    EXPECT_EQ(rig->engine->state().value(), PlaybackState::error("still no decoder"));
}

TEST(BrisenEngineWatchers, TheMasterFallbackPlaysTheMediaPlaylistOnGStreamer)
{
    // GStreamer decodes every stream the session makes, so the rejection itself is handed in;
    // what follows it (the switch and the playback of the media playlist) is real.
    EngineLogCapture logs;
    FacadeRig rig(FacadeRig::Player::gstreamer);
    auto outcome = rig.load(QUrl::fromLocalFile(QString::fromStdString(mediaFixture("h264-aac-10s.mp4").string()))
                                .toString()
                                .toStdString());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    ASSERT_TRUE(rig.playsFrames(3));
    auto& e = *rig.engine;
    auto* session = e.nativeSessionForTesting();
    ASSERT_NE(session, nullptr);
    session->setServingMasterPlaylist(true);
    brisen::BrisenEngineTestAccess::rejectDisplay(e, {plat::PlayerError::missingDecoder, "no decoder"});
    const auto mediaURL = session->mediaPlaylistURL().value();
    EXPECT_EQ(e.nativeHostForTesting()->playerItem()->url(), mediaURL);
    EXPECT_FALSE(session->servingMasterPlaylist());
    EXPECT_TRUE(rig.playsFrames(10)) << "the media playlist plays";
    EXPECT_EQ(e.state().value(), PlaybackState::playing());
    EXPECT_FALSE(logs.matching("[BrisenEngine] display rejected the master (code=" +
                               std::to_string(plat::PlayerError::missingDecoder) + "); falling back to media playlist")
                     .empty());
}
