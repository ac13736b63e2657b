/*
 * Tests the player model's next-episode lookup against a loopback catalogue, the up-next card's
 * countdown, now-playing commands with volume and aspect, live channel zapping, and subtitle
 * commands without discovery. checkNextEpisode serves a season list, an optional series detail and
 * a next season that may fail, starts the given episode, waits until a next is found or the last
 * request the lookup needs was made, then compares the result. Timers run on the rig's fake
 * scheduler, so waits pass only through rig.advance, in quarter-second steps.
 */
#include "tests/app/Player/Session/PlayerModelRig.h"

#include "app/Player/NowPlayingManager.h"
#include "app/Player/PiPController.h"
#include "tests/support/ExpectedWarnings.h"

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// Builds a season answer in the given order; a numbered entry gets that number and "Episode N" as
// its name, an empty entry keeps neither, and every entry shares one still path.
nlohmann::json episodes(std::initializer_list<std::optional<int>> numbers)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& n : numbers) {
        nlohmann::json e{{"name", "Episode"}, {"still_path", "/still.jpg"}};
        if (n) {
            e["episode_number"] = *n;
            e["name"] = "Episode " + std::to_string(*n);
        }
        list.push_back(e);
    }
    return nlohmann::json{{"episodes", list}};
}

// Answers a path with the JSON body and the given status, 200 by default.
void serveJson(TestHttpServer& server, const std::string& path, const nlohmann::json& body, int status = 200)
{
    server.serve(path, HttpAnswer::bytes(body.dump(), "application/json").withStatus(status));
}

struct NextCase {
    const char* name;
    int episode;
    nlohmann::json season1;
    std::optional<nlohmann::json> detail;
    std::optional<nlohmann::json> season2; // none: the request fails
    // The expected next episode, or none when the episode is the last.
    std::optional<UpNextTarget> next;
};

void checkNextEpisode(const NextCase& c)
{
    const std::string base = "/tv/42";
    PlayerRig rig;
    serveJson(rig.tmdb, base + "/season/1", c.season1);
    if (c.detail) serveJson(rig.tmdb, base, *c.detail);
    // An absent next-season list answers 500, so the lookup must cope with a failing request.
    if (c.season2)
        serveJson(rig.tmdb, base + "/season/2", *c.season2);
    else
        rig.tmdb.serve(base + "/season/2", HttpAnswer::status(500));
    auto model = rig.model(PlaybackTarget::fromRoute(episodeRoute(42, 1, c.episode)));
    model->start();
    // The series detail is the last request when it is served, since it is needed to find the
    // following season; otherwise the season 1 list is.
    const std::string last = c.detail ? base : base + "/season/1";
    // Waits for a found next, or, when none is expected, for the last request to have been made.
    ASSERT_TRUE(waitUntil([&] {
        return model->nextEpisode().has_value() || (!c.next && !rig.tmdb.requests(last).empty());
    })) << c.name;
    // An extra spin, so a late result would still be seen before the comparison.
    spinFor(100ms);
    EXPECT_EQ(model->nextEpisode(), c.next) << c.name;
    model->teardown();
}

// The expected still address for the "/still.jpg" path in the fixtures.
const QString kStill = QStringLiteral("https://image.tmdb.org/t/p/w300/still.jpg");

// A series detail as the catalogue sends it: its id is required, the seasons are listed.
nlohmann::json withSeason(int number, int count)
{
    // A detail listing one season with its number and episode count; the lookup uses these to tell
    // whether a following season exists.
    return nlohmann::json{
        {"id", 42}, {"name", "S"}, {"seasons", {{{"season_number", number}, {"episode_count", count}, {"name", "x"}}}}};
}

} // namespace

TEST(PlayerModelUpNext, NextEpisodeInTheSameSeason)
{
    // Episode 3 of 1 to 4 gives episode 4 of the same season, and no detail is needed.
    checkNextEpisode({"the next number", 3, episodes({1, 2, 3, 4}), std::nullopt, std::nullopt,
                      UpNextTarget{1, 4, QStringLiteral("Episode 4"), kStill}});
}

TEST(PlayerModelUpNext, NextEpisodeIsTheLowestNumberOfTheNextSeason)
{
    // Episode 8 ends season 1; the detail lists season 2, whose list is ordered 3, 1, 2, and the
    // lowest number wins, not the first listed.
    checkNextEpisode({"the first of the next season", 8, episodes({1, 2, 3, 4, 5, 6, 7, 8}), withSeason(2, 10),
                      episodes({3, 1, 2}), UpNextTarget{2, 1, QStringLiteral("Episode 1"), kStill}});
}

TEST(PlayerModelUpNext, NumberlessEpisodesGiveTheFirstAsEpisodeOne)
{
    // Without numbers the first entry counts as episode 1 and keeps its unnumbered name.
    checkNextEpisode({"numberless", 8, episodes({8}), withSeason(2, 3), episodes({std::nullopt, std::nullopt}),
                      UpNextTarget{2, 1, QStringLiteral("Episode"), kStill}});
}

TEST(PlayerModelUpNext, NextSeasonWhoseListFailsStillGivesEpisodeOne)
{
    // Season 2's list fails, so episode 1 of that season is still given, just without a name or
    // still.
    checkNextEpisode({"a failing list", 8, episodes({8}), withSeason(2, 3), std::nullopt,
                      UpNextTarget{2, 1, std::nullopt, std::nullopt}});
}

TEST(PlayerModelUpNext, LastEpisodeOfTheLastSeasonHasNoNext)
{
    // The detail lists only season 1 with 8 episodes, so episode 8 has no next.
    checkNextEpisode({"the last", 8, episodes({8}), withSeason(1, 8), std::nullopt, std::nullopt});
}

TEST(PlayerModelUpNext, CardCountsDownAndPlaysTheNextEpisodeOrStaysClosedOnceDismissed)
{
    PlayerRig rig;
    serveJson(rig.tmdb, "/tv/42/season/1", episodes({7, 8, 9}));
    rig.serveSources("series", "tt0903747:1:8", {"/e8.m3u8"});
    rig.serveSources("series", "tt0903747:1:9", {"/e9.m3u8"});
    auto model = rig.model(PlaybackTarget::fromRoute(episodeRoute(42, 1, 8)));
    rig.startAndWait(*model);
    ASSERT_TRUE(waitUntil([&] { return model->nextEpisode().has_value(); }));

    // The card opens at 20 s left: 79 of 100 leaves 21 s, 80 of 100 leaves exactly 20.
    rig.current().progress(79, 100); // 21 s left: not yet
    EXPECT_FALSE(model->upNextActive());
    rig.current().progress(80, 100);
    EXPECT_TRUE(model->upNextActive());
    // The count starts at 12 and drops with scheduler time: 5 s later it reads 7.
    EXPECT_EQ(model->upNextCountdown(), 12);
    EXPECT_FALSE(model->showLoader());
    rig.advance(5s);
    EXPECT_EQ(model->upNextCountdown(), 7);
    // Further progress while the card is open keeps the running count.
    rig.current().progress(85, 100); // does not restart the count
    EXPECT_EQ(model->upNextCountdown(), 7);

    // Closed by the user: it stays closed for this episode, also at the end.
    model->cancelUpNext();
    rig.current().progress(86, 100);
    rig.current().ended();
    EXPECT_FALSE(model->upNextActive());
    EXPECT_TRUE(model->nextEpisode().has_value());
    model->teardown();

    // Left alone, the count reaches 0 and the next episode plays from its start.
    PlayerRig second;
    serveJson(second.tmdb, "/tv/42/season/1", episodes({7, 8, 9}));
    second.serveSources("series", "tt0903747:1:8", {"/e8.m3u8"});
    second.serveSources("series", "tt0903747:1:9", {"/e9.m3u8"});
    auto next = second.model(PlaybackTarget::fromRoute(episodeRoute(42, 1, 8)));
    second.startAndWait(*next);
    ASSERT_TRUE(waitUntil([&] { return next->nextEpisode().has_value(); }));
    auto first = second.made.back();
    // An end opens the card even though no progress near the end was reported.
    second.current().ended();
    EXPECT_TRUE(next->upNextActive());
    // 12.25 s is 49 quarter steps, enough for the count of 12 to reach 0; the model then retargets
    // to episode 9 and tears down the old adapter once.
    second.advance(12250ms);
    EXPECT_EQ(next->targetId(), QStringLiteral("route:tv:42:1:9"));
    EXPECT_EQ(first->teardowns, 1);
    ASSERT_TRUE(waitUntil([&] { return next->started(); }));
    // The next episode starts from 0, not from any saved position.
    EXPECT_EQ(second.current().loads.back().startAtSec, 0);
    EXPECT_FALSE(next->upNextActive());
    next->teardown();
}

TEST(PlayerModelUpNext, NowPlayingTransportAndVolume)
{
    PlayerRig rig;
    auto model = rig.model(PlaybackTarget::direct(QUrl(QStringLiteral("https://media.example/x.mp4"))));
    model->start();
    ASSERT_TRUE(rig.center.last());
    EXPECT_EQ(rig.center.last()->title, QStringLiteral("رابط مباشر"));
    EXPECT_FALSE(rig.center.last()->subtitle);
    ASSERT_TRUE(rig.center.commands);
    // Play/pause toggles once, and the skip commands seek by +10 s and -10 s.
    rig.center.commands->togglePlayPause();
    rig.center.commands->skipForward();
    rig.center.commands->skipBackward();
    EXPECT_EQ(rig.current().toggles, 1);
    EXPECT_EQ(rig.current().seeksBy, (std::vector<double>{10, -10}));
    rig.current().progress(10, 200);
    // With a length of 200, position 50 seeks to 50 s; it is not passed on as a fraction.
    rig.center.commands->changePosition(50);
    EXPECT_EQ(rig.current().seeksTo, std::vector<double>{50}); // the time itself, not a share of it
    EXPECT_TRUE(rig.current().fractions.empty());
    // Another source of the same title leaves now playing as it is.
    const auto sets = rig.center.commandSets;
    model->playSource(0, 0);
    EXPECT_EQ(rig.center.commandSets, sets);

    // Volume is clamped to 0..1 and stored under kVolumeKey, so a new model starts at the stored
    // value, as the 0.5 check below shows.
    model->setVolume(1.4);
    EXPECT_EQ(model->volume(), 1.0);
    EXPECT_EQ(rig.env->standardDefaults().doubleValue(QString::fromLatin1(PlayerModel::kVolumeKey)), 1.0);
    model->setVolume(-0.2);
    EXPECT_EQ(model->volume(), 0.0);
    model->setVolume(0.6);
    // Muted applies 0 to the engine; setting a volume afterwards unmutes and applies that volume.
    model->setMuted(true);
    model->applyVolume();
    EXPECT_EQ(rig.current().volumes.back(), 0.0f);
    model->setVolume(0.5);
    EXPECT_FALSE(model->muted());
    EXPECT_EQ(rig.current().volumes.back(), 0.5f);
    auto again = rig.model(PlaybackTarget::direct(QUrl(QStringLiteral("https://media.example/y.mp4"))));
    EXPECT_EQ(again->volume(), 0.5);

    // An unrecognised stored mode toggles to zoom, the next toggle goes to fit, and each choice is
    // both stored and sent to the engine.
    rig.env->prefs().setAspectMode(QStringLiteral("weird"));
    model->toggleAspect();
    EXPECT_EQ(rig.env->prefs().aspectMode(), QStringLiteral("zoom"));
    EXPECT_EQ(rig.current().aspects.back(), AspectMode::zoom);
    model->toggleAspect();
    EXPECT_EQ(rig.current().aspects.back(), AspectMode::fit);

    // Teardown clears now playing and its commands and releases the engine.
    model->teardown();
    EXPECT_FALSE(rig.center.last());
    EXPECT_FALSE(rig.center.commands);
    EXPECT_FALSE(model->engine());
}

TEST(PlayerModelUpNext, LiveChannelsDoNotSeekAndZapWraps)
{
    PlayerRig rig;
    std::vector<LiveChannel> channels;
    for (int i = 0; i < 5; ++i) {
        LiveChannel c;
        c.id = c.streamUrl = QStringLiteral("https://live.example/%1.m3u8").arg(i);
        c.name = QStringLiteral("Channel %1").arg(i);
        channels.push_back(c);
    }
    rig.env->liveSession().setChannels(channels);
    rig.env->liveSession().setIndex(0);
    PlayRoute live;
    live.title = QStringLiteral("TV");
    live.isLive = true;
    live.directUrl = channels[0].streamUrl;
    auto model = rig.model(PlaybackTarget::fromRoute(live));
    model->start();
    // A live channel ignores all three kinds of seek.
    model->seekBy(10);
    model->seekToFraction(0.5);
    model->seekTo(30);
    EXPECT_TRUE(rig.current().seeksBy.empty());
    EXPECT_TRUE(rig.current().fractions.empty());
    EXPECT_TRUE(rig.current().seeksTo.empty());
    EXPECT_EQ(rig.center.last()->subtitle, QStringLiteral("بث مباشر"));
    // No skip-forward command is offered to now playing while live.
    EXPECT_FALSE(rig.center.commands->skipForward);
    // Zapping wraps over the 5 channels: -1 from 0 gives 4 and 1 from 4 gives 0, each stored in
    // the live session and shown as the now-playing title.
    model->zap(-1);
    EXPECT_EQ(model->activeIndex(), 4);
    EXPECT_EQ(rig.env->liveSession().index(), 4);
    EXPECT_EQ(rig.center.last()->title, QStringLiteral("Channel 4"));
    model->zap(1);
    EXPECT_EQ(model->activeIndex(), 0);
    model->teardown();

    auto film = rig.model(PlaybackTarget::direct(QUrl(QStringLiteral("https://media.example/x.mp4"))));
    film->start();
    // A target that is not live ignores zapping but passes seeks through.
    film->zap(1);
    EXPECT_EQ(film->activeIndex(), 0);
    film->seekBy(10);
    EXPECT_EQ(rig.current().seeksBy, std::vector<double>{10});
    film->teardown();
}

TEST(PlayerModelUpNext, SubtitleCommandsWithoutDiscovery)
{
    PlayerRig rig;
    // A Matroska source, so playback runs on the own engine, which has embedded tracks.
    rig.serveSources("movie", "tt0111161", {"/film.mkv"});
    auto model = rig.model(PlaybackTarget::fromRoute(filmRoute()));
    rig.startAndWait(*model);
    ASSERT_TRUE(model->engineIsBrisen());
    auto& engine = rig.current();
    // The fake reports track 3 as active, so the model sees the selection take effect.
    engine.activeEmbedded = 3;
    model->selectEmbeddedSubtitle(3);
    EXPECT_EQ(engine.embeddedSelections, std::vector<int>{3});
    EXPECT_FALSE(model->subsOff());

    // Turning off clears the embedded track, remembers off for the title and shows a notice.
    model->turnOffSubs();
    EXPECT_TRUE(model->subsOff());
    EXPECT_EQ(engine.embeddedClears, 1);
    EXPECT_TRUE(rig.env->prefs().isSubtitleOffPreferred(QStringLiteral("tt0111161")));
    EXPECT_EQ(model->subMessage(), QStringLiteral("تم إيقاف الترجمة"));
    // The notice lasts between 2.25 s and 2.75 s of fake time.
    rig.advance(2250ms);
    EXPECT_TRUE(model->subMessage());
    rig.advance(500ms);
    EXPECT_FALSE(model->subMessage());

    // Without a request (a direct link) a language switch only records the language.
    auto direct = rig.model(PlaybackTarget::direct(QUrl(QStringLiteral("https://media.example/x.m3u8"))));
    direct->start();
    direct->selectSubtitleLanguage(QStringLiteral("en"));
    EXPECT_EQ(direct->activeSubLang(), QStringLiteral("en"));
    // The system player has no embedded tracks, so the selection is never passed to the engine.
    direct->selectEmbeddedSubtitle(1); // the system player has no embedded tracks
    EXPECT_TRUE(rig.current().embeddedSelections.empty());
    direct->teardown();
    model->teardown();
}
