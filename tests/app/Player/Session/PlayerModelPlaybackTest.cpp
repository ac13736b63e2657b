/*
 * Drives PlayerModel through PlayerRig, with fake engines, a fake scheduler and a fake store
 * clock. The tests cover the thresholds for saving progress and its survival across a rebuild,
 * watched marking, and scrobble requests on status changes. They also cover source watchdogs and
 * live retries, replacing the source list, resolution and engine messages, and each way of giving
 * up on a stalled source. Time moves only through the rig, so timers fire in a fixed order. Engine
 * events are reported through rig.current(), the rig's current fake engine, and the effects are
 * read back from the model, the progress store and the fake Trakt server.
 */
#include "tests/app/Player/Session/PlayerModelRig.h"

#include "app/Domain/ProgressEntry.h"
#include "app/Player/PlayerMessages.h"
#include "tests/support/ExpectedWarnings.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <algorithm>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// Progress entries are looked up by this id, the same one the film's sources are served for.
const QString kFilmKey = QStringLiteral("tt0111161");

// Reports progress every quarter second from `from` to `to` (seconds) of a `duration` title.
void play(PlayerRig& rig, double from, double to, double duration)
{
    // The 1e-9 slack keeps `to` inclusive despite floating-point steps, so play(rig, 15, 15, 100)
    // reports exactly once at 15.
    for (double p = from; p <= to + 1e-9; p += 0.25) {
        rig.current().progress(p, duration);
        // Both clocks move together so the model's timers and the store's timestamps stay in step.
        rig.scheduler.advance(250ms);
        rig.storeClock.advance(250ms);
    }
}

} // namespace

TEST(PlayerModelPlayback, ProgressIsSavedAtItsThresholdsAndSurvivesARestart)
{
    PlayerRig rig;
    rig.env->activateProfile(QStringLiteral("p"));
    // A single MP4 source, which plays on the system player, as the next check shows.
    rig.serveSources("movie", "tt0111161", {"/film.mp4"});
    auto model = rig.model(PlaybackTarget::fromRoute(filmRoute()));
    rig.startAndWait(*model);
    EXPECT_FALSE(model->engineIsBrisen());

    play(rig, 10, 14.75, 100);
    EXPECT_FALSE(rig.env->progress().get(kFilmKey)); // under 15 s nothing is written
    play(rig, 15, 15, 100);
    ASSERT_TRUE(rig.env->progress().get(kFilmKey));
    EXPECT_DOUBLE_EQ(rig.env->progress().get(kFilmKey)->progress, 15);
    // These reports run from 0.25 to 3.75 s after the save at 15, all under 4 s, so the saved
    // value stays 15.
    play(rig, 15.25, 18.75, 100); // within 4 s of the last save
    EXPECT_DOUBLE_EQ(rig.env->progress().get(kFilmKey)->progress, 15);
    // 19 is 4 s after the save at 15, which is enough to save again.
    play(rig, 19, 19, 100);
    EXPECT_DOUBLE_EQ(rig.env->progress().get(kFilmKey)->progress, 19);
    // Ends at 21, only 2 s after the save at 19, so nothing is saved here; 21 is reached only
    // through the teardown below.
    play(rig, 19.25, 21, 100);

    // Closing saves at once, whatever the last save.
    model->teardown();
    EXPECT_DOUBLE_EQ(rig.env->progress().get(kFilmKey)->progress, 21);
    // A second teardown adds nothing: the engine counts only one teardown.
    model->teardown();
    EXPECT_EQ(rig.made.back()->teardowns, 1);

    // rebuild makes a new environment; the profile must be activated again before its progress can
    // be read.
    rig.rebuild();
    rig.env->activateProfile(QStringLiteral("p"));
    const auto stored = rig.env->progress().get(kFilmKey);
    ASSERT_TRUE(stored);
    EXPECT_DOUBLE_EQ(stored->progress, 21);
    EXPECT_DOUBLE_EQ(stored->duration, 100);
    // The entry keeps the route's title and id along with the position and duration.
    EXPECT_EQ(stored->title, QStringLiteral("Film"));
    EXPECT_EQ(stored->tmdbId, QStringLiteral("278"));
    EXPECT_FALSE(stored->completed.value_or(false));
}

TEST(PlayerModelPlayback, TheEndIsSavedAsWatchedAndOtherTargetsAreNeverSaved)
{
    PlayerRig rig;
    rig.env->activateProfile(QStringLiteral("p"));
    rig.serveSources("movie", "tt0111161", {"/film.mp4"});
    auto model = rig.model(PlaybackTarget::fromRoute(filmRoute()));
    rig.startAndWait(*model);
    play(rig, 0, 10, 100);
    // ended marks the film completed, although the last report was only at 10 of 100.
    rig.current().ended();
    ASSERT_TRUE(rig.env->progress().get(kFilmKey));
    EXPECT_TRUE(rig.env->progress().get(kFilmKey)->completed.value_or(false));
    model->teardown();

    // The count is taken after the film, so any entry written by the direct or live model below
    // would raise it.
    const auto before = rig.env->progress().continueWatching().size();
    auto direct = rig.model(PlaybackTarget::direct(QUrl(QStringLiteral("https://media.example/x.mp4"))));
    direct->start();
    play(rig, 20, 40, 100);
    rig.current().ended();
    direct->teardown();
    PlayRoute live;
    live.title = QStringLiteral("TV");
    live.imdbId = QStringLiteral("tt-live");
    live.isLive = true;
    live.directUrl = QStringLiteral("https://live.example/a.m3u8");
    auto channel = rig.model(PlaybackTarget::fromRoute(live));
    channel->start();
    play(rig, 20, 40, 100);
    channel->teardown();
    // The live route has an imdb id, yet nothing is stored under it.
    EXPECT_FALSE(rig.env->progress().get(QStringLiteral("tt-live")));
    EXPECT_EQ(rig.env->progress().continueWatching().size(), before);
}

TEST(PlayerModelPlayback, ScrobblesFollowStatusTransitions)
{
    PlayerRig rig;
    // Linking Trakt makes the model send scrobbles to the rig's fake Trakt server.
    rig.linkTrakt();
    rig.serveSources("movie", "tt0111161", {"/film.mp4"});
    auto model = rig.model(PlaybackTarget::fromRoute(filmRoute()));
    rig.startAndWait(*model);
    auto& engine = rig.current();
    engine.progress(30, 100);
    // Buffering, then playing twice: only one start scrobble may follow.
    engine.snapshot(PlaybackStatus::buffering);
    engine.snapshot(PlaybackStatus::playing);
    engine.snapshot(PlaybackStatus::playing);
    ASSERT_TRUE(rig.trakt.waitForRequests("/scrobble/start", 1));
    engine.snapshot(PlaybackStatus::paused);
    ASSERT_TRUE(rig.trakt.waitForRequests("/scrobble/pause", 1));
    engine.snapshot(PlaybackStatus::buffering);
    engine.snapshot(PlaybackStatus::paused); // not from playing: nothing
    model->teardown();
    // Teardown sends stop even though the status had left playing.
    ASSERT_TRUE(rig.trakt.waitForRequests("/scrobble/stop", 1));
    // Gives any extra requests time to arrive before the counts are checked.
    spinFor(100ms);
    EXPECT_EQ(rig.scrobbles("start"), 1u);
    EXPECT_EQ(rig.scrobbles("pause"), 1u);
    const auto body = nlohmann::json::parse(rig.trakt.requests("/scrobble/start")[0].body);
    // The progress reported at 30 s of a 100 s title is sent as 30.
    EXPECT_DOUBLE_EQ(body.value("progress", -1.0), 30.0);
}

TEST(PlayerModelPlayback, SilentSystemPlayerSourcesMoveOnAndLiveChannelsRetryThreeTimes)
{
    PlayerRig rig;
    rig.serveSources("movie", "tt0111161", {"/a.mp4", "/b.m3u8", "/c.m3u8"});
    auto model = rig.model(PlaybackTarget::fromRoute(filmRoute()));
    rig.startAndWait(*model);
    // 15.75 s in, still on the first, MP4 source.
    rig.advance(15750ms);
    EXPECT_EQ(model->activeIndex(), 0);
    rig.advance(500ms); // 16 s for an MP4 source
    EXPECT_EQ(model->activeIndex(), 1);
    // Source 1 began at 16 s, so its 12 s run out at 28 s; 28.5 s have passed.
    rig.advance(12250ms); // 12 s for the others
    EXPECT_EQ(model->activeIndex(), 2);
    rig.advance(40s); // the last source has no watchdog
    EXPECT_EQ(model->activeIndex(), 2);
    // All three loads go to the one engine the model built, and the fallback source starts from 0.
    EXPECT_EQ(rig.made.size(), 1u);
    EXPECT_EQ(rig.current().loads.size(), 3u);
    EXPECT_EQ(rig.current().loads[1].startAtSec, 0);
    model->teardown();

    PlayRoute live;
    live.title = QStringLiteral("TV");
    live.isLive = true;
    live.directUrl = QStringLiteral("https://live.example/a.m3u8");
    auto channel = rig.model(PlaybackTarget::fromRoute(live));
    channel->start();
    auto& engine = rig.current();
    // 12.25 s of silence on the live channel reload it and count one retry.
    rig.advance(12250ms);
    EXPECT_EQ(engine.loads.size(), 2u);
    EXPECT_EQ(channel->liveRetries(), 1);
    rig.advance(12250ms);
    EXPECT_EQ(engine.loads.size(), 3u);
    EXPECT_FALSE(channel->errorText());
    // A third silent period adds no load and shows the channel message instead.
    rig.advance(12250ms);
    EXPECT_EQ(engine.loads.size(), 3u);
    EXPECT_EQ(channel->errorText(), PlayerMessages::channelUnavailable());
    channel->teardown();
}

TEST(PlayerModelPlayback, PlayingSourceIsFoundByAddressWhenTheListIsReplaced)
{
    PlayerRig rig;
    rig.serveSources("movie", "tt0111161", {"/a.mp4", "/b.mp4"});
    auto model = rig.model(PlaybackTarget::fromRoute(filmRoute()));
    rig.startAndWait(*model);
    // Plays the source in row 1 so its address can be followed into the new list.
    model->playSource(1, 0);
    const QString playingUrl = model->activeSource()->url;
    // The panel's rows follow the list, the playing one staying the same row.
    auto* rows = model->property("sources").value<ListModelBase*>();
    ASSERT_TRUE(rows);
    // Fatal mode fails the test at once on any inconsistent model signal while the list is
    // replaced.
    QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A persistent index on the playing row must move with that source, from row 1 to row 0.
    const QPersistentModelIndex playingRow = rows->index(1);
    rig.serveSources("movie", "tt0111161", {"/b.mp4", "/c.mp4", "/a.mp4"});
    const auto loads = rig.current().loads.size();
    // Starting again fetches the replaced list; the playing source is found by its address instead
    // of being reloaded.
    model->start();
    ASSERT_TRUE(waitUntil([&] { return model->sources().size() == 3; }));
    EXPECT_EQ(model->activeIndex(), 0);
    EXPECT_EQ(model->activeSource()->url, playingUrl);
    ASSERT_EQ(rows->count(), 3);
    ASSERT_TRUE(playingRow.isValid());
    EXPECT_EQ(playingRow.row(), model->activeIndex());
    EXPECT_EQ(rows->value(playingRow.row(), "url").toString(), playingUrl);
    EXPECT_EQ(rig.current().loads.size(), loads); // not restarted
    // In the new list the row after 0 is /c.mp4.
    model->tryNextSource();
    EXPECT_TRUE(model->activeSource()->url.endsWith(QLatin1String("/c.mp4")));
    model->teardown();
}

TEST(PlayerModelPlayback, ResolutionMessages)
{
    PlayerRig rig;
    auto gate = std::make_shared<HttpGate>();
    // The stream answer holds back its headers until the gate opens.
    rig.addons.streams("movie", "tt0111161",
                       jsonAnswer(streamList({playable("https://media.example/late.mp4")})).stallBeforeHead(gate));
    auto model = rig.model(PlaybackTarget::fromRoute(filmRoute()));
    model->start();
    // 22.25 s without an answer shows the no-source timeout.
    rig.advance(22250ms);
    EXPECT_EQ(model->errorText(), PlayerMessages::noSourceTimeout());
    // The late answer still starts playback and clears the timeout message.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return model->started(); }));
    EXPECT_FALSE(model->errorText());
    model->teardown();

    // With the rig's addon disabled, resolution fails with the prefetcher's no-addon message.
    rig.env->prefs().setAddonEnabled(rig.addons.addon().id, false);
    auto none = rig.model(PlaybackTarget::fromRoute(filmRoute()));
    none->start();
    ASSERT_TRUE(waitUntil([&] { return none->errorText().has_value(); }));
    EXPECT_EQ(none->errorText(), StreamPrefetcher::noAddonMessage);
    none->teardown();
}

TEST(PlayerModelPlayback, OwnEngineThatCannotBeBuiltShowsItsMessage)
{
    PlayerRig rig;
    rig.ownEngineFails = true;
    auto model = rig.model(PlaybackTarget::direct(QUrl(QStringLiteral("https://media.example/x.mkv"))));
    // Failing to build the engine logs a vezl.player warning, which this test expects.
    ExpectedWarnings expected({QStringLiteral("vezl.player")});
    model->start();
    EXPECT_EQ(model->errorText(), PlayerMessages::engineUnavailable());
    EXPECT_FALSE(model->engine());
}

TEST(PlayerModelPlayback, GivingUpOnAStalledSourceShowsWhy)
{
    struct Case {
        const char* name;
        const char* url; // Matroska plays on the own engine, HLS on the system player
        std::function<void(FakePlaybackEngine&)> report;
        std::chrono::milliseconds quiet; // nothing is shown this long after the report
        QString text;
    } cases[] = {
        {"own engine that never plays", "https://media.example/x.mkv",
         [](FakePlaybackEngine& e) { e.stall(); }, 34750ms, PlayerMessages::startupFailed()},
        {"own engine stalled after playing", "https://media.example/x.mkv",
         [](FakePlaybackEngine& e) {
             e.snapshot(PlaybackStatus::playing);
             e.stall();
             // The limit counts from the first stall, so 59.75 s after it still shows nothing.
             e.stall(); // a stall that goes on does not restart the limit
         },
         59750ms, PlayerMessages::streamCut()},
        {"system player out of recovery steps", "https://media.example/x.m3u8",
         [](FakePlaybackEngine& e) {
             e.snapshot(PlaybackStatus::playing);
             e.recoveryExhausted();
         },
         0ms, PlayerMessages::stallOutlastedRecovery()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig;
        auto model = rig.model(PlaybackTarget::direct(QUrl(QString::fromLatin1(c.url))));
        model->start();
        c.report(rig.current());
        rig.advance(c.quiet);
        // With no quiet time, the message must appear right after the report.
        if (c.quiet > 0ms) {
            EXPECT_FALSE(model->errorText());
            rig.advance(500ms);
        }
        EXPECT_EQ(model->errorText(), c.text);
        // Lets the teardown of the engine given up on run before the count is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(rig.current().teardowns, 1) << "the item given up is stopped";
        EXPECT_FALSE(model->engine());
        model->teardown();
    }
}

// A live link whose server drops: the engine's reader reconnects, the session gives up at its
// stall limit, and the broadcast comes back afterwards. The user reads one message: the engine
// stops with it, so nothing of the item plays behind the message and the reader's own give-up
// never follows as a second one. Retry plays the link again.
TEST(PlayerModelPlayback, ALostLiveSourceStopsWithItsOneMessageAndRetryPlaysIt)
{
    PlayerRig rig;
    // The model uses the real own-engine adapter over a FakeOwnEngine whose phase and time the
    // test sets by hand.
    rig.realOwnAdapter = true;
    const QUrl link(QStringLiteral("http://tv.example/live/u/p/1.ts"));
    auto model = rig.model(PlaybackTarget::direct(link));
    QSignalSpy texts(model.get(), &PlayerModel::errorTextChanged);
    model->start();
    ASSERT_TRUE(model->engineIsBrisen());
    FakeOwnEngine& engine = *rig.ownEngines.back();
    // Completes the load; the events processed next let the adapter see it.
    engine.succeed();
    QCoreApplication::processEvents();
    engine.phase = brisen::PlaybackPhase::playing();
    engine.time = 12.0;
    // A stall with a reconnecting reader: the session gives up only at its 60 s limit.
    engine.phase = brisen::PlaybackPhase::stalled(true); // dropped: the reader reconnects
    rig.advance(60250ms);
    ASSERT_EQ(model->errorText(), PlayerMessages::streamCut());
    EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "stop"), 1) << "the engine stops";

    // What an engine left running went on to say: its reader's give-up, then the broadcast back.
    engine.phase = brisen::PlaybackPhase::error("Playback error: read failed: live source lost (Input/output error, "
                                                "code -5)");
    engine.phase = brisen::PlaybackPhase::playing();
    engine.time = 80.0;
    // One more second lets these later engine events through, and the model must ignore them.
    rig.advance(1s);
    EXPECT_EQ(model->errorText(), PlayerMessages::streamCut());
    EXPECT_EQ(texts.count(), 1) << "one message";
    EXPECT_NE(model->status(), PlaybackStatus::playing);
    // The position stays near the 12 s reached before the stall, not the 80 s reported later.
    EXPECT_LT(model->position(), 13.0);

    // Retrying the active source clears the message and loads the same link on the rig's latest
    // own engine.
    model->playSource(model->activeIndex(), 0);
    EXPECT_FALSE(model->errorText());
    QCoreApplication::processEvents();
    FakeOwnEngine& again = *rig.ownEngines.back();
    ASSERT_FALSE(again.loads.empty());
    EXPECT_EQ(again.loads.back().url, link.toString().toStdString());
    again.succeed();
    QCoreApplication::processEvents();
    again.phase = brisen::PlaybackPhase::playing();
    again.time = 1.0;
    // Half a second lets the adapter pass on the new phase and the 1 s position.
    rig.advance(500ms);
    EXPECT_EQ(model->status(), PlaybackStatus::playing);
    EXPECT_GT(model->position(), 0.5);
    model->teardown();
}
