/*
 * Runs one machine through a full Trakt round trip. It seeds the fake service with history,
 * playback, watchlist and activity times, then links the profile so the first run pulls them into
 * the stores without queuing anything back. Five local edits are then pushed in one batch once
 * five quiet seconds pass, in a fixed endpoint order. It then checks three things: a manual sync
 * with nothing new reads only last_activities, foregrounding starts a run only 300 seconds after
 * the last one ended, and no token or client secret reaches the log.
 */
#include "app/Data/Trakt/TraktJson.h"
#include "tests/app/Data/Trakt/TraktSyncRig.h"

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;
using J = nlohmann::json;

namespace {

// kT1 and kT3 carry milliseconds and kT2 has none, so both forms go through the parser; kT1 is the
// later history time and so the expected history watermark.
const char* kT1 = "2025-12-01T10:00:00.000Z";
const char* kT2 = "2025-11-30T09:00:00Z";
const char* kT3 = "2025-12-02T08:00:00.500Z";
const char* kT4 = "2025-12-03T07:00:00.000Z";

// Dereferences the parse result, so every text passed here must parse.
std::int64_t msOf(const char* text) { return traktTimeMs(*TraktJson::parseDate(text)); }

void seedRemote(FakeTraktService& trakt)
{
    trakt.set([](FakeTraktService& t) {
        t.lastActivities = {{"movies", {{"watched_at", kT1}, {"paused_at", kT3}}},
                            {"episodes", {{"watched_at", kT2}}},
                            {"watchlist", {{"updated_at", kT4}}}};
        t.history = {J{{"id", 1},
                       {"watched_at", kT1},
                       {"type", "movie"},
                       {"movie", {{"title", "Film A"}, {"ids", {{"imdb", "tt100"}, {"tmdb", 100}}}}}},
                     J{{"id", 2},
                       {"watched_at", kT2},
                       {"type", "episode"},
                       {"show", {{"title", "Show B"}, {"ids", {{"imdb", "tt200"}, {"tmdb", 200}}}}},
                       {"episode", {{"season", 1}, {"number", 2}, {"title", "Ep"}}}}};
        // A movie paused at 25% with a 10-minute runtime, expected locally as 150 of 600 seconds;
        // it has playback id 77, which a later local removal turns into a DELETE.
        t.playback = J::array(
            {{{"id", 77},
              {"progress", 25},
              {"paused_at", kT3},
              {"type", "movie"},
              {"movie", {{"title", "Film C"}, {"runtime", 10}, {"ids", {{"imdb", "tt300"}, {"tmdb", 300}}}}}}});
        // The test expects this show's year from Trakt, but its title from FakeCatalogue's
        // tvDetail.
        t.watchlist =
            J::array({{{"listed_at", kT4},
                       {"type", "show"},
                       {"show", {{"title", "Show D"}, {"year", 2020}, {"ids", {{"imdb", "tt400"}, {"tmdb", 400}}}}}}});
    });
}

// A finished film with progress equal to duration and completed set.
ProgressEntry watchedFilm(const char* imdb)
{
    ProgressEntry e;
    e.imdbId = QString::fromLatin1(imdb);
    e.type = QStringLiteral("movie");
    e.progress = 100;
    e.duration = 100;
    e.completed = true;
    return e;
}

} // namespace

TEST(TraktSync, RoundTrip)
{
    LogCapture log;
    SyncRig rig;
    seedRemote(rig.trakt);
    // Lets the fake service accept deletion of playback entry 77, which the removal of tt300 asks
    // for.
    rig.trakt.allowPlaybackDelete(77);
    rig.linkAndActivate();

    // Pulled into the stores, nothing queued back.
    const auto film = rig.progress->get(QStringLiteral("tt100"));
    ASSERT_TRUE(film);
    EXPECT_TRUE(film->completed.value_or(false));
    EXPECT_EQ(film->updatedAt, msOf(kT1));
    EXPECT_EQ(film->title, QStringLiteral("Film A"));
    // Episodes are keyed as imdb id, season and episode joined by colons, here season 1 episode 2.
    const auto episode = rig.progress->get(QStringLiteral("tt200:1:2"));
    ASSERT_TRUE(episode);
    EXPECT_EQ(episode->type, QStringLiteral("tv"));
    EXPECT_EQ(episode->title, QStringLiteral("Show B"));
    const auto resume = rig.progress->get(QStringLiteral("tt300"));
    ASSERT_TRUE(resume);
    // 25% of 600 seconds (10 minutes × 60) gives 150; the title comes from the catalogue, not from
    // Trakt's "Film C".
    EXPECT_EQ(resume->progress, 150);
    EXPECT_EQ(resume->duration, 600);
    EXPECT_FALSE(resume->completed.value_or(true));
    EXPECT_EQ(resume->updatedAt, msOf(kT3));
    EXPECT_EQ(resume->title, QStringLiteral("فيلم 300"));
    ASSERT_TRUE(rig.watchlist->entries().contains(QStringLiteral("tt400")));
    const auto listed = rig.watchlist->entries().at(QStringLiteral("tt400"));
    EXPECT_EQ(listed.title, QStringLiteral("مسلسل 400"));
    EXPECT_EQ(listed.addedAt, msOf(kT4));
    EXPECT_EQ(listed.year, 2020);
    // Pulled data queues no operations and sends no pushes.
    EXPECT_TRUE(rig.engine().state().pendingOps.empty());
    EXPECT_TRUE(rig.trakt.pushes().empty());
    EXPECT_EQ(rig.engine().state().historyWatermarkMs, msOf(kT1));
    EXPECT_EQ(rig.engine().state().lastSyncAtMs, rig.nowMs());
    EXPECT_EQ(rig.service->lastSyncAt(), traktTimeFromMs(rig.nowMs()));
    EXPECT_FALSE(rig.service->isSyncing());

    // Local changes; each restarts the five-second wait.
    const std::size_t activityReads = rig.requestsTo("/sync/last_activities");
    rig.progress->save(watchedFilm("tt500"));
    // Four seconds after the first save, four more edits come; the last edit restarts the wait, so
    // 4900 ms later nothing has gone and 100 ms after that all five go.
    rig.advance(4s);
    WatchlistEntry added;
    added.imdbId = QStringLiteral("tt600");
    added.tmdbId = QStringLiteral("600");
    added.type = QStringLiteral("movie");
    rig.watchlist->toggle(added);
    rig.progress->remove(QStringLiteral("tt300"));
    rig.progress->remove(QStringLiteral("tt200:1:2"));
    rig.watchlist->remove(QStringLiteral("tt400"), 400);
    // One operation for each edit: the save, the toggle, and the three removals.
    EXPECT_EQ(rig.engine().state().pendingOps.size(), 5u);
    rig.advance(4900ms);
    EXPECT_TRUE(rig.trakt.pushes().empty());
    rig.advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return rig.trakt.pushes().size() == 5; }));
    ASSERT_TRUE(rig.waitForRunEnd());

    const auto pushes = rig.trakt.pushes();
    // Pushes go grouped by endpoint, history before watchlist and additions before removals, with
    // the playback delete last, not in the order of the edits.
    const std::vector<std::string> order = {"/sync/history", "/sync/history/remove", "/sync/watchlist",
                                            "/sync/watchlist/remove", "/sync/playback/77"};
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(pushes[i].path, order[i]);
    EXPECT_EQ(pushes[0].body["movies"][0]["ids"], J({{"imdb", "tt500"}}));
    EXPECT_TRUE(pushes[0].body["movies"][0].contains("watched_at"));
    // An episode removal is sent under its show, with the season and episode numbers nested
    // inside.
    EXPECT_EQ(pushes[1].body["shows"][0]["ids"], J({{"imdb", "tt200"}, {"tmdb", 200}}));
    EXPECT_EQ(pushes[1].body["shows"][0]["seasons"][0]["number"], 1);
    EXPECT_EQ(pushes[1].body["shows"][0]["seasons"][0]["episodes"][0]["number"], 2);
    EXPECT_EQ(pushes[2].body, J({{"movies", {{{"ids", {{"imdb", "tt600"}, {"tmdb", 600}}}}}}}));
    EXPECT_EQ(pushes[3].body, J({{"shows", {{{"ids", {{"imdb", "tt400"}, {"tmdb", 400}}}}}}}));
    EXPECT_EQ(pushes[4].method, "DELETE");
    EXPECT_TRUE(rig.engine().state().pendingOps.empty());
    EXPECT_EQ(rig.requestsTo("/sync/last_activities"), activityReads); // push only

    // Nothing new: a full run reads the activities and sends nothing.
    rig.server.clearRequests();
    rig.service->syncNow(QStringLiteral("button"));
    ASSERT_TRUE(rig.waitForRunEnd());
    const auto requests = rig.server.requests();
    // Prints the whole log only when the count is wrong, to show what the extra requests were.
    if (requests.size() != 1) ADD_FAILURE() << log.all().toStdString();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/sync/last_activities");
    // Still the five pushes from before, so nothing new was sent.
    EXPECT_EQ(rig.trakt.pushes().size(), 5u);

    // The foreground gate: 300 s after the last finished run.
    rig.server.clearRequests();
    // Right after a run ends the gate is shut; 299 seconds later it is still shut, and at 300 it
    // lets a run start.
    rig.service->appDidForeground();
    spinFor(50ms);
    EXPECT_EQ(rig.requestsTo("/sync/last_activities"), 0u);
    rig.advance(299s);
    rig.service->appDidForeground();
    spinFor(50ms);
    EXPECT_EQ(rig.requestsTo("/sync/last_activities"), 0u);
    rig.advance(1s);
    rig.service->appDidForeground();
    ASSERT_TRUE(rig.server.waitForRequests("/sync/last_activities", 1));
    ASSERT_TRUE(rig.waitForRunEnd());

    // Neither token nor the client secret may appear in any captured line, debug lines included.
    for (const char* secret : {"SYNC-TOKEN", "SYNC-REFRESH", TraktRig::clientSecret})
        EXPECT_FALSE(log.all().contains(QLatin1String(secret))) << secret;
}
