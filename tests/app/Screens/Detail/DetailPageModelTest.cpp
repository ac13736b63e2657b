// The film and series page model over a real container: the buttons and rows following the
// stores, the routes handed out, the My List toggle, the reset, and the hover prefetch on a
// fake scheduler against a loopback add-on.
#include "app/Screens/Detail/DetailPageModel.h"

#include "tests/app/App/TestAppParts.h"
#include "tests/app/Data/Streaming/StreamSources/StreamSourcesKit.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/EventLoop.h"

#include "platform/Dispatch/FakeScheduler.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSslConfiguration>

namespace vezl::test {
namespace {

using namespace std::chrono_literals;

// Each test gets its own container over a loopback catalogue and a loopback streaming add-on.
// `played` collects every route the page emits through playChosen, so the tests check
// played.size() to see whether a button did anything.
struct PageRig {
    TestAppParts parts;
    TestHttpServer http;
    CatalogueServer catalogue{http};
    StremioServer addon;
    std::unique_ptr<AppEnvironment> env;
    // The hover delay runs on this fake scheduler, so it moves only when a test calls advance.
    // Network replies still need the real event loop to be spun.
    plat::FakeScheduler scheduler;
    std::vector<PlayRoute> played;

    // With withAddon false the add-on is never stored, which is the case where rows must neither
    // play nor prefetch.
    explicit PageRig(bool withAddon = true)
    {
        // Adds the add-on server's certificate to the process-wide default SSL configuration
        // before the environment is built, so HTTPS requests to the loopback add-on pass
        // verification.
        auto ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(addon.server().certificatePath().string())));
        QSslConfiguration::setDefaultConfiguration(ssl);
        auto storage = parts.storage();
        // Points the TMDB base URL at the loopback server's /3 path, so every catalogue request
        // reaches the fixtures that CatalogueServer registers.
        storage.tmdb.apiBaseUrl = QString::fromStdString(http.url("/3"));
        env = std::make_unique<AppEnvironment>(std::move(storage));
        env->activateProfile(QStringLiteral("you"));
        if (withAddon) env->prefs().upsertAddon(addon.addon());
    }

    // Wires a page to the shared environment and scheduler, records its routes and starts it. It
    // then waits up to 20 s for "failed", or for "loaded" (a series also needs episode rows). The
    // last 50 ms spin lets queued signals land before the test asserts.
    std::unique_ptr<DetailPageModel> open(std::int64_t id, bool series)
    {
        auto page = std::make_unique<DetailPageModel>();
        page->setEnv(env.get());
        page->setKind(series ? QStringLiteral("seriesDetail") : QStringLiteral("movieDetail"));
        // setTmdbId takes a double, so the integer id is converted.
        page->setTmdbId(double(id));
        page->setScheduler(scheduler);
        // The page is the context object, so this recording connection ends when the page is
        // destroyed.
        QObject::connect(page.get(), &DetailPageModel::playChosen, page.get(), [this](const PlayRoute& r) { played.push_back(r); });
        page->start();
        // A series page is ready once its first season's rows are there (every series here has some).
        EXPECT_TRUE(waitUntil([&] {
            return page->state() == QLatin1String("failed") ||
                (page->state() == QLatin1String("loaded") && (!series || page->episodes()->count() > 0));
        }, 20s));
        spinFor(50ms);
        return page;
    }

    // Reads a named role of one row through ListModelBase::value rather than through the role
    // numbers.
    QVariant role(ListModelBase* list, int row, const char* name) const { return list->value(row, name); }
};

// Builds a progress entry with a fixed updatedAt of 1000. Film entries pass empty season and
// episode, and completed stays unset unless it is given.
ProgressEntry saved(QString imdb, std::optional<QString> tmdb, QString type, std::optional<std::int64_t> season,
                    std::optional<std::int64_t> episode, double progress, double duration, std::optional<bool> completed = {})
{
    ProgressEntry e;
    e.imdbId = std::move(imdb);
    e.tmdbId = std::move(tmdb);
    e.type = std::move(type);
    e.season = season;
    e.episode = episode;
    e.progress = progress;
    e.duration = duration;
    e.completed = completed;
    e.updatedAt = 1000;
    return e;
}

TEST(DetailPageModel, AFilmShowsItsHeaderAndTheButtonsFollowTheStores)
{
    PageRig rig;
    auto matrix = CatalogueDetail::film(603, "The Matrix", "tt0133093");
    matrix.rating = 8.2;
    matrix.runtime = 136;
    // Five genres are set, but the pills below show only the first three.
    matrix.genres = {{28, "أكشن"}, {878, "خيال"}, {53, "إثارة"}, {80, "جريمة"}, {18, "دراما"}};
    matrix.cast = 25;
    rig.catalogue.detail(matrix);
    auto page = rig.open(603, false);
    // The tester watches the pill model's change signals for consistency for the rest of the test.
    QAbstractItemModelTester pills(page->pills());
    ASSERT_EQ(page->state(), QStringLiteral("loaded"));
    EXPECT_EQ(page->title(), QStringLiteral("The Matrix"));
    std::vector<QString> pillTexts;
    for (int i = 0; i < page->pills()->count(); ++i) pillTexts.push_back(rig.role(page->pills(), i, "text").toString());
    // The expected order is rating, year, runtime in minutes, then three genres. The year 1999
    // comes from the fixture's own data.
    EXPECT_EQ(pillTexts, (std::vector<QString>{"8.2", "1999", "136 دقيقة", "أكشن", "خيال", "إثارة"}));
    EXPECT_EQ(rig.role(page->pills(), 0, "icon").toString(), QStringLiteral("star.fill"));
    EXPECT_EQ(page->cast()->count(), 10) << "a cast of 25 shows 10";
    EXPECT_TRUE(page->logoUrl().startsWith(QLatin1String("http")));

    // Nothing saved: play only. A resume point (1234.7 s): resume and from-the-beginning.
    EXPECT_TRUE(page->playEnabled());
    EXPECT_FALSE(page->canResume());
    // 1234.7 s saved out of 8160 s turns canResume on.
    rig.env->progress().save(saved("tt0133093", QStringLiteral("603"), "movie", {}, {}, 1234.7, 8160));
    EXPECT_TRUE(page->canResume());
    // Two routes come out. Resume truncates 1234.7 to 1234 and carries no logo. Play starts at 0,
    // with no season and with the logo.
    page->resume();
    page->play();
    ASSERT_EQ(rig.played.size(), 2u);
    EXPECT_EQ(rig.played[0].resumeAt, 1234);
    EXPECT_EQ(rig.played[0].logoUrl, std::nullopt);
    EXPECT_EQ(rig.played[1].resumeAt, 0);
    EXPECT_EQ(rig.played[1].season, std::nullopt);
    EXPECT_TRUE(rig.played[1].logoUrl);
    // Finished: play only again.
    rig.env->progress().save(saved("tt0133093", QStringLiteral("603"), "movie", {}, {}, 8100, 8160));
    EXPECT_FALSE(page->canResume());

    // Without an enabled streaming add-on nothing plays; the list button stays.
    rig.env->prefs().setAddonEnabled(rig.addon.addon().id, false);
    EXPECT_FALSE(page->playEnabled());
    page->play();
    EXPECT_EQ(rig.played.size(), 2u);

    // My List: on, off.
    EXPECT_FALSE(page->inList());
    page->toggleList();
    EXPECT_TRUE(page->inList());
    // For a film with an IMDb id, the watchlist entry is keyed by that id.
    EXPECT_TRUE(rig.env->watchlist().entries().contains(QStringLiteral("tt0133093")));
    page->toggleList();
    EXPECT_FALSE(page->inList());
    EXPECT_TRUE(rig.env->watchlist().entries().empty());
}

// A rating of 0, a runtime of 0 and no genres each drop their pill, which leaves the year alone. A
// film without a logo gives an empty logoUrl.
TEST(DetailPageModel, PillsLeaveOutWhatIsMissingAndABadLogoLeavesTheTitle)
{
    PageRig rig;
    auto club = CatalogueDetail::film(550, "Fight Club");
    club.rating = 0;
    club.runtime = 0;
    club.genres = {};
    club.logo = false;
    rig.catalogue.detail(club);
    auto page = rig.open(550, false);
    ASSERT_EQ(page->state(), QStringLiteral("loaded"));
    ASSERT_EQ(page->pills()->count(), 1);
    EXPECT_EQ(rig.role(page->pills(), 0, "text").toString(), QStringLiteral("1999"));
    EXPECT_EQ(page->logoUrl(), QString());
    page->toggleList();
    // With no IMDb id, both the watchlist key and the play route fall back to "tmdb:" followed by
    // the TMDB id.
    EXPECT_TRUE(rig.env->watchlist().entries().contains(QStringLiteral("tmdb:550")));
    page->play();
    ASSERT_EQ(rig.played.size(), 1u);
    EXPECT_EQ(rig.played[0].imdbId, QStringLiteral("tmdb:550"));
}

TEST(DetailPageModel, AFailedLoadShowsTheErrorText)
{
    PageRig rig;
    // Only the film detail request for id 9 fails.
    rig.catalogue.detailFails(9, false);
    auto page = rig.open(9, false);
    EXPECT_EQ(page->state(), QStringLiteral("failed"));
    EXPECT_EQ(page->errorText(), QStringLiteral("تعذّر تحميل التفاصيل."));
    // A failed page shows no related rail.
    EXPECT_EQ(page->similar()->count(), 0);
}

// A show with the given seasons, each served with the same four episodes, opened through the page.
// state(row) reads a row's watchState role.
struct SeriesRig : PageRig {
    std::unique_ptr<DetailPageModel> page;
    explicit SeriesRig(std::vector<std::int64_t> seasons = {1, 2, 3})
    {
        catalogue.detail(CatalogueDetail::show(1399, "Thrones", "tt0944947", seasons));
        for (auto n : seasons) catalogue.season(1399, n, {{1, "One"}, {2, "Two"}, {3, "Three"}, {4, "Four"}});
        page = open(1399, true);
    }
    QString state(int row) const { return role(page->episodes(), row, "watchState").toString(); }
};

TEST(DetailPageModel, SeasonChipsShowFromTwoSeasonsAndSeriesPlayTakesTheChosenSeason)
{
    {
        // Only one season is above zero here, so no chips are built.
        SeriesRig one({0, 1});
        EXPECT_EQ(one.page->seasons()->count(), 0) << "seasons 0 and 1 give no chips";
    }
    SeriesRig rig;
    QAbstractItemModelTester seasons(rig.page->seasons());
    QAbstractItemModelTester episodes(rig.page->episodes());
    ASSERT_EQ(rig.page->seasons()->count(), 3);
    EXPECT_TRUE(rig.role(rig.page->seasons(), 0, "selected").toBool());
    EXPECT_EQ(rig.role(rig.page->seasons(), 1, "label").toString(), QStringLiteral("الموسم 2"));
    // Choosing a season loads it asynchronously. The wait covers both the moved selection and the
    // end of episode loading before play is pressed.
    rig.page->chooseSeason(2);
    ASSERT_TRUE(waitUntil([&] { return rig.role(rig.page->seasons(), 1, "selected").toBool() && !rig.page->episodesLoading(); }));
    // With nothing saved, the series play button starts the chosen season's episode 1 from 0.
    rig.page->play();
    ASSERT_EQ(rig.played.size(), 1u);
    EXPECT_EQ(rig.played[0].season, 2);
    EXPECT_EQ(rig.played[0].episode, 1);
    EXPECT_EQ(rig.played[0].resumeAt, 0);
}

TEST(DetailPageModel, EpisodeRowsFollowTheStoreAndTheirMenusMarkAndUnmark)
{
    SeriesRig rig;
    ASSERT_EQ(rig.page->episodes()->count(), 4);
    EXPECT_EQ(rig.role(rig.page->episodes(), 0, "title").toString(), QStringLiteral("1. One"));
    auto& progress = rig.env->progress();
    // Episode 1 at 600/2400 gives fraction 0.25 and "25%". Episode 2 at 2200/2400 already counts
    // as watched, and episode 3 has no entry at all.
    progress.save(saved("tt0944947", QStringLiteral("1399"), "tv", 1, 1, 600, 2400));
    progress.save(saved("tt0944947", QStringLiteral("1399"), "tv", 1, 2, 2200, 2400));
    EXPECT_EQ(rig.state(0), QStringLiteral("progress"));
    EXPECT_DOUBLE_EQ(rig.role(rig.page->episodes(), 0, "fraction").toDouble(), 0.25);
    EXPECT_EQ(rig.role(rig.page->episodes(), 0, "percent").toString(), QStringLiteral("25%"));
    EXPECT_EQ(rig.state(1), QStringLiteral("watched"));
    EXPECT_EQ(rig.state(2), QStringLiteral("none"));
    EXPECT_TRUE(rig.page->showReset());

    // A row in progress resumes at its saved second. A watched row starts over, and restartEpisode
    // always starts from 0.
    rig.page->playEpisode(0);    // resumes at 600
    rig.page->playEpisode(1);    // watched: from the start
    rig.page->restartEpisode(0); // the menu's from-the-beginning
    ASSERT_EQ(rig.played.size(), 3u);
    EXPECT_EQ(rig.played[0].resumeAt, 600);
    EXPECT_EQ(rig.played[1].resumeAt, 0);
    EXPECT_EQ(rig.played[2].resumeAt, 0);
    EXPECT_EQ(rig.played[2].episode, 1);

    rig.page->markWatched(2);
    EXPECT_EQ(rig.state(2), QStringLiteral("watched"));
    // The per-episode progress key is the IMDb id, then the season, then the episode, joined by
    // colons. markWatched stamps updatedAt from the test clock.
    const auto mark = progress.get(QStringLiteral("tt0944947:1:3"));
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->completed, true);
    EXPECT_EQ(mark->updatedAt, plat::epochMs(rig.parts.clock));
    rig.page->markUnwatched(2);
    EXPECT_EQ(rig.state(2), QStringLiteral("none"));
    // Unmarking removes the entry instead of storing completed=false.
    EXPECT_FALSE(progress.get(QStringLiteral("tt0944947:1:3")));

    // The series resume follows the newest unfinished episode; the reset clears them all.
    EXPECT_TRUE(rig.page->canResume());
    rig.page->resetWatched();
    EXPECT_FALSE(rig.page->showReset());
    EXPECT_FALSE(rig.page->canResume());
    EXPECT_EQ(rig.state(0), QStringLiteral("none"));
    EXPECT_EQ(rig.state(1), QStringLiteral("none"));
}

TEST(DetailPageModel, RestingOnARowPrefetchesItsStreamsOnceAndLeavingEarlyStartsNothing)
{
    SeriesRig rig;
    // Empty stream lists for episodes 2 and 3 give the add-on requests that can be counted.
    rig.addon.streams("series", "tt0944947:1:2", streamList({}));
    rig.addon.streams("series", "tt0944947:1:3", streamList({}));
    // The real loop is spun before and after the fake clock moves. The hover wait is only
    // scheduled on a later loop turn, and the prefetch request itself goes out on the real loop.
    auto advance = [&](std::chrono::milliseconds span) {
        spinFor(20ms); // the wait starts on a later turn of the loop
        rig.scheduler.advance(span);
        spinFor(20ms);
    };

    // In and out within 350 ms: nothing.
    rig.page->hoverEpisode(1, true);
    // The pointer leaves after 200 ms. The further 400 ms passes the 350 ms mark, yet nothing is
    // requested.
    advance(200ms);
    rig.page->hoverEpisode(1, false);
    advance(400ms);
    spinFor(300ms);
    EXPECT_EQ(rig.addon.requestCount("series", "tt0944947:1:2"), 0u);

    // Resting 350 ms: one resolution of season 1, episode 2.
    rig.page->hoverEpisode(1, true);
    // At 349 ms nothing has gone out. The extra 1 ms reaches 350 ms exactly and sends one request.
    advance(349ms);
    spinFor(200ms);
    EXPECT_EQ(rig.addon.requestCount("series", "tt0944947:1:2"), 0u);
    advance(1ms);
    EXPECT_TRUE(rig.addon.server().waitForRequests(rig.addon.streamPath("series", "tt0944947:1:2"), 1));
    // The prefetcher keys its work by TMDB id, season and episode, while the add-on was asked by
    // IMDb id. Either the request is still in flight or its answer is cached.
    EXPECT_TRUE(rig.env->streamPrefetcher().isInFlight(QStringLiteral("1399:1:2")) ||
                !rig.env->streamPrefetcher().cachedKeys().isEmpty());

    // A page that goes while the pointer rests starts nothing afterwards.
    rig.page->hoverEpisode(2, true);
    advance(100ms);
    // The page is destroyed 100 ms into the wait. The 1 s that follows would pass the 350 ms mark,
    // but no request for episode 3 goes out.
    rig.page.reset();
    advance(1s);
    spinFor(300ms);
    EXPECT_EQ(rig.addon.requestCount("series", "tt0944947:1:3"), 0u);
}

TEST(DetailPageModel, WithoutAnAddonRowsDoNotPlayOrPrefetchButStillMark)
{
    PageRig rig(false);
    rig.catalogue.detail(CatalogueDetail::show(1399, "Thrones", "tt0944947"));
    rig.catalogue.season(1399, 1, {{1, "One"}});
    auto page = rig.open(1399, true);
    ASSERT_EQ(page->episodes()->count(), 1);
    page->playEpisode(0);
    page->restartEpisode(0);
    page->hoverEpisode(0, true);
    spinFor(20ms);
    // One second is well past the hover delay, so a prefetch would have started if an add-on were
    // present.
    rig.scheduler.advance(1s);
    spinFor(100ms);
    EXPECT_TRUE(rig.played.empty());
    EXPECT_TRUE(rig.env->streamPrefetcher().cachedKeys().isEmpty());
    // Marking needs only the progress store, so it still works without an add-on.
    page->markWatched(0);
    EXPECT_EQ(page->episodes()->value(0, "watchState").toString(), QStringLiteral("watched"));
}

} // namespace
} // namespace vezl::test
