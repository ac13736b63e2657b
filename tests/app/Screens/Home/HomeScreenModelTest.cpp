// The home page's model: the hero rotation on a fake scheduler, the continue-watching rail
// read from the store, the route a card resumes, and what a choice hands to the shell.
#include "app/Screens/Home/HomeScreenModel.h"

#include "tests/app/Data/Tmdb/RepositoryHarness.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"

#include "platform/Dispatch/FakeScheduler.h"
#include "platform/Storage/Defaults.h"
#include "platform/Storage/MemoryCloudStore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QAbstractItemModelTester>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace vezl::test {
namespace {

using namespace std::chrono_literals;

// Builds a progress entry with a fixed title; at becomes updatedAt, which orders the rail. Season
// and episode stay unset for films.
ProgressEntry entry(QString imdb, std::optional<QString> tmdb, QString type, double progress, double duration,
                    std::int64_t at, std::optional<std::int64_t> season = {}, std::optional<std::int64_t> episode = {})
{
    ProgressEntry e;
    e.imdbId = std::move(imdb);
    e.tmdbId = std::move(tmdb);
    e.type = std::move(type);
    e.title = QStringLiteral("عنوان");
    e.progress = progress;
    e.duration = duration;
    e.updatedAt = at;
    e.season = season;
    e.episode = episode;
    return e;
}

// Wires a home screen model to a real feed loaded from the loopback catalogue, with a fake
// scheduler driving the hero rotation. Members are built in declaration order, so server, defaults
// and progress can use the catalogue and folder declared above them.
struct ScreenRig {
    RepositoryHarness catalogue;
    CatalogueServer server{catalogue.server};
    QTemporaryDir folder;
    plat::MemoryCloudStore cloud;
    plat::Defaults defaults{folder.filePath(QStringLiteral("config")), plat::Defaults::Domain::standard};
    ProgressRepository progress{defaults, nullptr, cloud};
    plat::FakeScheduler clock;
    // The feed is declared before the screen, so the screen, which holds its raw pointer, is
    // destroyed first.
    std::unique_ptr<HomeViewModel> feed;
    HomeScreenModel screen;

    // Serves the given number of trending titles and gives an empty rotation, so there are no
    // recipe rails. It waits up to 20 s for the load before handing the clock and the feed to the
    // screen.
    explicit ScreenRig(int featured)
    {
        // The profile is activated before the feed is built on this store.
        progress.activate(QStringLiteral("p1"), false);
        std::vector<CatalogueTitle> titles;
        for (int i = 0; i < featured; ++i) titles.push_back({i + 1, false, "Title " + std::to_string(i)});
        server.trending(titles, {});
        HomeViewModel::Environment environment;
        environment.rotation = [] { return std::vector<RailPlan>{}; };
        environment.seed = 1;
        environment.scheduler = &clock;
        feed = std::make_unique<HomeViewModel>(*catalogue.repository, progress, environment);
        auto outcome = std::make_shared<Outcome<Unit>>();
        captureInto(feed->load(), outcome);
        EXPECT_TRUE(waitUntil([&] { return outcome->done; }, 20s));
        screen.setScheduler(clock);
        screen.setFeed(feed.get());
    }

    void advance(std::chrono::milliseconds span)
    {
        spinFor(20ms); // the rotation task starts on a later turn of the loop
        clock.advance(span);
        // The second spin lets the work the timer triggered reach the model before the caller
        // reads heroIndex.
        spinFor(20ms);
    }
};

TEST(HomeScreenModel, TheHeroRotatesEveryEightSecondsHoldsUnderThePointerAndRestartsOnAClick)
{
    ScreenRig rig(3);
    ASSERT_EQ(rig.screen.heroCount(), 3);
    EXPECT_EQ(rig.screen.heroIndex(), 0);
    // 7999 ms keeps the first title; the next 1 ms reaches exactly 8 s and moves to index 1.
    rig.advance(7999ms);
    EXPECT_EQ(rig.screen.heroIndex(), 0);
    rig.advance(1ms);
    EXPECT_EQ(rig.screen.heroIndex(), 1);

    // The pointer rests on the hero past the eight seconds: no change; within a second after it
    // leaves, the next title.
    rig.screen.setHeroHovered(true);
    // Thirteen seconds pass while the pointer rests on the hero, well past the eight-second span.
    rig.advance(8s);
    rig.advance(5s);
    EXPECT_EQ(rig.screen.heroIndex(), 1);
    rig.screen.setHeroHovered(false);
    rig.advance(1s);
    EXPECT_EQ(rig.screen.heroIndex(), 2);
    // Wrapping from the last to the first.
    rig.advance(8s);
    EXPECT_EQ(rig.screen.heroIndex(), 0);

    // A click on the third indicator shows it at once; the next change comes 8 s later.
    rig.advance(5s);
    // selectHero restarts the span: 7 s after the click the index is still 2, and the eighth
    // second wraps it to 0.
    rig.screen.selectHero(2);
    EXPECT_EQ(rig.screen.heroIndex(), 2);
    rig.advance(7s);
    EXPECT_EQ(rig.screen.heroIndex(), 2);
    rig.advance(1s);
    EXPECT_EQ(rig.screen.heroIndex(), 0);

    // The details button opens the title shown; it does not play.
    QSignalSpy chosen(&rig.screen, &HomeScreenModel::itemChosen);
    QSignalSpy resumed(&rig.screen, &HomeScreenModel::resumeChosen);
    rig.screen.openHero();
    ASSERT_EQ(chosen.size(), 1);
    // itemChosen carries the TMDB id as a number, compared here as a double, then the type string.
    EXPECT_EQ(chosen[0][0].toDouble(), double(rig.feed->featured()[0].tmdbId));
    EXPECT_EQ(chosen[0][1].toString(), "movie");
    EXPECT_TRUE(resumed.isEmpty());
}

TEST(HomeScreenModel, OneFeaturedTitleNeverRotates)
{
    ScreenRig rig(1);
    ASSERT_EQ(rig.screen.heroCount(), 1);
    rig.advance(60s);
    EXPECT_EQ(rig.screen.heroIndex(), 0);
    // With a single title, no timer is left pending even after a minute.
    EXPECT_EQ(rig.clock.pendingCount(), 0u);
}

TEST(HomeScreenModel, ContinueWatchingShowsTheStoresUnfinishedTitlesWithSafeFractions)
{
    ScreenRig rig(0);
    // The tester aborts the test on the first broken model invariant during the row changes below.
    QAbstractItemModelTester tester(rig.screen.continueWatching(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    struct Case {
        const char* name;
        double progress;
        double duration;
        double fraction;
    };
    // The fraction is progress divided by duration, held to the range 0 to 1: 1800/3600 gives 0.5,
    // 4000/3600 is capped at 1.0, and an infinite position gives 0.
    const std::vector<Case> cases = {
        {"half", 1800, 3600, 0.5},
        {"past the end: a full bar, never longer", 4000, 3600, 1.0},
        {"position not finite", std::numeric_limits<double>::infinity(), 3600, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressEntry e = entry("tt1", "1", "movie", c.progress, c.duration, 10);
        EXPECT_DOUBLE_EQ(ContinueWatchingModel::fraction(e), c.fraction);
    }
    // A NaN position and a zero duration both give 0 rather than the result of a division.
    EXPECT_DOUBLE_EQ(ContinueWatchingModel::fraction(entry("tt1", "1", "movie", std::nan(""), 100, 1)), 0.0);
    EXPECT_DOUBLE_EQ(ContinueWatchingModel::fraction(entry("tt1", "1", "movie", 50, 0, 1)), 0.0);

    // Two episodes of one series and a film: the series once (its newer episode), then the film.
    ProgressRepository::Entries stored;
    // Entries are keyed with progressKey as the store keys them. Episode 3 (updatedAt 30) is newer
    // than episode 2 (20), so the series card shows key tt0944947:1:3. The film, with an empty
    // IMDb id, is keyed tmdb:603.
    for (auto e : {entry("tt0944947", "1399", "tv", 600, 3600, 30, 1, 3), entry("tt0944947", "1399", "tv", 900, 3600, 20, 1, 2),
                   entry("", "603", "movie", 125.9, 8000, 10)}) {
        stored[progressKey(e.imdbId, e.tmdbId, e.season, e.episode)] = e;
    }
    rig.progress.setEntries(stored);
    auto* list = rig.screen.continueWatching();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->data(list->index(0), ContinueWatchingModel::KeyRole).toString(), "tt0944947:1:3");
    EXPECT_EQ(list->data(list->index(1), ContinueWatchingModel::KeyRole).toString(), "tmdb:603");

    QSignalSpy resumed(&rig.screen, &HomeScreenModel::resumeChosen);
    QSignalSpy shows(&rig.screen, &HomeScreenModel::showChosen);
    // resume and goToShow take row numbers: row 1 is the film and row 0 the series.
    rig.screen.resume(1);
    ASSERT_EQ(resumed.size(), 1);
    EXPECT_EQ(resumed[0][0].toString(), "tmdb:603");
    rig.screen.goToShow(0);
    ASSERT_EQ(shows.size(), 1);
    EXPECT_EQ(shows[0][0].toDouble(), 1399.0);
    EXPECT_EQ(shows[0][1].toString(), "tv");

    // Removing the series' card clears every episode of it; the rail follows the store.
    rig.screen.clear(0);
    // clear removes progress from the store itself, not only the row.
    EXPECT_FALSE(rig.progress.hasShowProgress("tt0944947", 1399));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->data(list->index(0), ContinueWatchingModel::KeyRole).toString(), "tmdb:603");
}

TEST(HomeScreenModel, TheResumeRouteOfAnEntryFieldByField)
{
    struct Case {
        const char* name;
        ProgressEntry entry;
        std::optional<std::int64_t> tmdbId;
        std::int64_t resumeAt;
        ContentType type;
    };
    ProgressEntry untitled = entry("", "42", "movie", 125.9, 8000, 1);
    untitled.title.reset();
    // Resume positions truncate: 125.9 gives 125 and 61.99 gives 61. "+1399" parses to 1399, but
    // "13a", "" and nullopt give no TMDB id. Type "other" falls back to movie. An infinite
    // position or 1e300, beyond the 64-bit range, gives 0.
    const std::vector<Case> cases = {
        {"film: cut to whole seconds", untitled, 42, 125, ContentType::movie},
        {"episode", entry("tt1", "+1399", "tv", 61.99, 3000, 1, 2, 5), 1399, 61, ContentType::tv},
        {"unusable id", entry("tt2", "13a", "movie", 30, 100, 1), std::nullopt, 30, ContentType::movie},
        {"empty id", entry("tt3", "", "movie", 30, 100, 1), std::nullopt, 30, ContentType::movie},
        {"no id", entry("tt4", std::nullopt, "other", 30, 100, 1), std::nullopt, 30, ContentType::movie},
        {"position not finite", entry("tt5", "7", "movie", std::numeric_limits<double>::infinity(), 100, 1), 7, 0,
         ContentType::movie},
        {"position past the integers", entry("tt6", "7", "movie", 1e300, 100, 1), 7, 0, ContentType::movie},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayRoute route = HomeScreenModel::route(c.entry);
        EXPECT_EQ(route.type, c.type);
        EXPECT_EQ(route.imdbId, c.entry.imdbId);
        EXPECT_EQ(route.tmdbId, c.tmdbId);
        EXPECT_EQ(route.title, c.entry.title.value_or(QString()));
        EXPECT_EQ(route.season, c.entry.season);
        EXPECT_EQ(route.episode, c.entry.episode);
        EXPECT_EQ(route.resumeAt, c.resumeAt);
        EXPECT_EQ(route.posterUrl, c.entry.poster);
        EXPECT_EQ(route.backdropUrl, c.entry.background);
        // A route built from a rail card never carries a logo, direct URL, download id or live
        // flag.
        EXPECT_FALSE(route.logoUrl || route.directUrl || route.downloadId || route.isLive);
    }
}

} // namespace
} // namespace vezl::test
