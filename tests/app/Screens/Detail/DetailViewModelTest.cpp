// The detail page's catalogue model against a loopback catalogue: parallel detail and related
// requests, the first season, failures, and season answers that arrive out of order.
#include "app/Screens/Detail/DetailViewModel.h"

#include "tests/app/Data/Tmdb/RepositoryHarness.h"
#include "tests/support/CatalogueServer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace vezl::test {
namespace {

using namespace std::chrono_literals;

// A detail model over the harness's repository. CatalogueServer registers its fixtures on the
// harness's HTTP server.
struct ModelRig {
    RepositoryHarness catalogue;
    CatalogueServer server{catalogue.server};
    DetailViewModel model{*catalogue.repository};

    // Starts a coroutine and records its completion in a shared Outcome. A test can therefore
    // start several loads and finish them later in any order.
    static std::shared_ptr<Outcome<Unit>> begin(QCoro::Task<> task)
    {
        auto outcome = std::make_shared<Outcome<Unit>>();
        captureInto(std::move(task), outcome);
        return outcome;
    }
    // Starts a task and drives it through catalogue.finish, failing the test if it did not
    // complete.
    void run(QCoro::Task<> task) { ASSERT_TRUE(catalogue.finish(begin(std::move(task)))->done); }
    std::size_t seasonRequests(std::int64_t id, std::int64_t n) const
    {
        // count takes the path below the API root, without the /3 that requests() and
        // waitForRequests use.
        return catalogue.count("/tv/" + std::to_string(id) + "/season/" + std::to_string(n));
    }
};

// Episodes 1 to count, each titled "Episode n".
std::vector<CatalogueEpisode> numbered(int count)
{
    std::vector<CatalogueEpisode> out;
    for (int i = 1; i <= count; ++i) out.push_back({i, "Episode " + std::to_string(i)});
    return out;
}

// An episode with no number shows up as -1, so a row that was kept by mistake is visible in the
// comparison.
std::vector<std::int64_t> numbersOf(const std::vector<TmdbSeasonEpisode>& episodes)
{
    std::vector<std::int64_t> out;
    for (const auto& e : episodes) out.push_back(e.episodeNumber.value_or(-1));
    return out;
}

TEST(DetailViewModel, TheFirstSeasonIsTheFirstAboveZeroInStoredOrder)
{
    struct Case {
        std::vector<std::int64_t> seasons;
        std::int64_t first;
    };
    // The first stored season above zero wins, so {2, 1} gives 2. When no season is above zero,
    // the result is 1.
    for (const Case& c : {Case{{0, 1, 2}, 1}, Case{{3, 4}, 3}, Case{{0}, 1}, Case{{}, 1}, Case{{2, 1}, 2}}) {
        TvDetail s;
        for (auto n : c.seasons) s.seasons.push_back({n, {}, 0, {}, {}});
        EXPECT_EQ(DetailViewModel::firstSeason(s), c.first);
    }
}

TEST(DetailViewModel, AFilmLoadsItsRecordAndRelatedTitles)
{
    ModelRig rig;
    // The detail answer is held for 300 ms to show whether the related request waits for it.
    rig.server.detail(CatalogueDetail::film(603, "The Matrix", "tt0133093"), 300ms);
    rig.server.related(603, false, {{10, false, "Related A"}, {11, false, "Related B"}});
    QSignalSpy movie(&rig.model, &DetailViewModel::movieChanged);
    rig.run(rig.model.loadMovie(603));
    ASSERT_TRUE(rig.model.movie());
    EXPECT_EQ(rig.model.movie()->imdbId, QStringLiteral("tt0133093"));
    // Related titles are identified by their kind and id, as in "movie:10".
    EXPECT_EQ(ids(rig.model.similar()), (std::vector<QString>{"movie:10", "movie:11"}));
    EXPECT_FALSE(rig.model.errorMessage());
    EXPECT_EQ(movie.count(), 1);
    // Both requests went out before the slow detail answer came back.
    const auto detail = rig.catalogue.server.requests("/3/movie/603");
    const auto related = rig.catalogue.server.requests("/3/movie/603/recommendations");
    ASSERT_EQ(detail.size(), 1u);
    ASSERT_EQ(related.size(), 1u);
    // The related request left less than 250 ms after the detail request, which is sooner than the
    // 300 ms detail delay.
    EXPECT_LT(related[0].time - detail[0].time, 250ms);
}

TEST(DetailViewModel, AFailedDetailSetsTheErrorAndDropsTheRest)
{
    for (const bool series : {false, true}) {
        SCOPED_TRACE(series ? "series" : "film");
        ModelRig rig;
        rig.server.detailFails(77, series);
        rig.server.related(77, series, {{10, series, "Related"}});
        // Season 1 is served, but it is never requested because the detail request failed first.
        rig.server.season(77, 1, numbered(2));
        rig.run(series ? rig.model.loadSeries(77) : rig.model.loadMovie(77));
        EXPECT_EQ(rig.model.errorMessage(), QStringLiteral("تعذّر تحميل التفاصيل."));
        EXPECT_FALSE(rig.model.movie());
        EXPECT_FALSE(rig.model.series());
        EXPECT_TRUE(rig.model.similar().empty());
        // The selected season keeps its default of 1 after a failure.
        EXPECT_EQ(rig.model.selectedSeason(), 1);
        EXPECT_TRUE(rig.model.episodes().empty());
        EXPECT_EQ(rig.seasonRequests(77, 1), 0u);
    }
}

TEST(DetailViewModel, FailedRelatedTitlesLeaveALoadedPageWithoutARail)
{
    ModelRig rig;
    rig.server.detail(CatalogueDetail::film(603, "The Matrix"));
    // A 404 for the recommendations only empties the rail. The page still loads without an error.
    rig.catalogue.serve("/movie/603/recommendations", HttpAnswer::status(404, "{}", "application/json"));
    rig.run(rig.model.loadMovie(603));
    EXPECT_TRUE(rig.model.movie());
    EXPECT_TRUE(rig.model.similar().empty());
    EXPECT_FALSE(rig.model.errorMessage());
}

TEST(DetailViewModel, ASeriesLoadsItsFirstSeasonAndKeepsOnlyNumberedEpisodes)
{
    ModelRig rig;
    // With seasons {0, 1, 2}, season 1 is loaded and season 0 is never asked for.
    rig.server.detail(CatalogueDetail::show(1399, "Thrones", "", {0, 1, 2}));
    auto episodes = numbered(5);
    // The third episode loses its number, so the list keeps 1, 2, 4 and 5.
    episodes[2].number = std::nullopt;
    rig.server.season(1399, 1, episodes);
    rig.run(rig.model.loadSeries(1399));
    ASSERT_TRUE(rig.model.series());
    EXPECT_EQ(rig.model.selectedSeason(), 1);
    EXPECT_EQ(numbersOf(rig.model.episodes()), (std::vector<std::int64_t>{1, 2, 4, 5}));
    EXPECT_FALSE(rig.model.episodesLoading());
    EXPECT_EQ(rig.seasonRequests(1399, 0), 0u);
}

TEST(DetailViewModel, ChoosingTheSameSeasonAsksAgainWithoutNotifyingTheSelection)
{
    ModelRig rig;
    rig.server.detail(CatalogueDetail::show(1399, "Thrones", "", {1, 2}));
    rig.server.season(1399, 1, numbered(3));
    rig.run(rig.model.loadSeries(1399));
    QSignalSpy selected(&rig.model, &DetailViewModel::selectedSeasonChanged);
    QSignalSpy episodes(&rig.model, &DetailViewModel::episodesChanged);
    // Choosing the current season fetches it a second time. Neither the selection signal nor,
    // since the list is identical, the episodes signal fires.
    rig.run(rig.model.selectSeason(1, 1399));
    EXPECT_EQ(rig.seasonRequests(1399, 1), 2u);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(episodes.count(), 0) << "the same episodes again change nothing";
    // The season changed on the service meanwhile: the new list is told.
    rig.server.season(1399, 1, numbered(4));
    rig.run(rig.model.selectSeason(1, 1399));
    EXPECT_EQ(episodes.count(), 1);
    EXPECT_EQ(numbersOf(rig.model.episodes()), (std::vector<std::int64_t>{1, 2, 3, 4}));
    // A season that cannot be loaded: no episodes, no spinner.
    rig.catalogue.serve("/tv/1399/season/2", HttpAnswer::status(404, "{}", "application/json"));
    rig.run(rig.model.selectSeason(2, 1399));
    EXPECT_EQ(rig.model.selectedSeason(), 2);
    EXPECT_TRUE(rig.model.episodes().empty());
    EXPECT_FALSE(rig.model.episodesLoading());
}

TEST(DetailViewModel, AnAnswerForAnEarlierSeasonNeverReplacesALaterChoice)
{
    ModelRig rig;
    rig.server.detail(CatalogueDetail::show(1399, "Thrones", "", {1, 2, 3}));
    rig.server.season(1399, 1, numbered(2));
    rig.run(rig.model.loadSeries(1399));

    // Season 2 is slow (held until the test lets it go), season 3 answers at once.
    auto gate = std::make_shared<HttpGate>();
    // Season 2 is held by the gate until the test opens it.
    rig.server.season(1399, 2, numbered(9), {}, gate);
    rig.server.season(1399, 3, numbered(4));
    auto two = rig.begin(rig.model.selectSeason(2, 1399));
    // The test waits until season 2's request reaches the server, so season 3 is certainly chosen
    // after it.
    ASSERT_TRUE(rig.catalogue.server.waitForRequests("/3/tv/1399/season/2", 1));
    rig.run(rig.model.selectSeason(3, 1399));
    EXPECT_EQ(rig.model.selectedSeason(), 3);
    EXPECT_EQ(numbersOf(rig.model.episodes()).size(), 4u);
    EXPECT_FALSE(rig.model.episodesLoading());

    gate->open();
    // Season 2's answer arrives last. The model keeps season 3 and its four episodes.
    rig.catalogue.finish(two);
    EXPECT_EQ(rig.model.selectedSeason(), 3);
    EXPECT_EQ(numbersOf(rig.model.episodes()).size(), 4u) << "the late answer for season 2 is dropped";
    EXPECT_FALSE(rig.model.episodesLoading());

    // And the other way round: while a later choice is under way, an earlier answer does not
    // clear its spinner.
    auto slow = std::make_shared<HttpGate>();
    // Season 1 is now gated and season 2 is delayed by 1500 ms.
    rig.server.season(1399, 1, numbered(2), {}, slow);
    rig.server.season(1399, 2, numbered(9), 1500ms);
    auto later = rig.begin(rig.model.selectSeason(1, 1399));
    // Two requests for season 1 are expected: the one from loadSeries and this one.
    ASSERT_TRUE(rig.catalogue.server.waitForRequests("/3/tv/1399/season/1", 2));
    auto latest = rig.begin(rig.model.selectSeason(2, 1399));
    slow->open();
    // The earlier season 1 choice finishes while season 2 is still pending, so loading stays on.
    rig.catalogue.finish(later);
    EXPECT_TRUE(rig.model.episodesLoading());
    rig.catalogue.finish(latest);
    EXPECT_FALSE(rig.model.episodesLoading());
    EXPECT_EQ(numbersOf(rig.model.episodes()).size(), 9u);
}

TEST(DetailViewModel, AModelDestroyedWhileLoadingIsNeverTouched)
{
    RepositoryHarness catalogue;
    CatalogueServer server{catalogue.server};
    // The 400 ms delay keeps the detail answer out until after the model is gone.
    server.detail(CatalogueDetail::show(1399, "Thrones"), 400ms);
    auto model = std::make_unique<DetailViewModel>(*catalogue.repository);
    auto outcome = ModelRig::begin(model->loadSeries(1399));
    ASSERT_TRUE(catalogue.server.waitForRequests("/3/tv/1399", 1));
    // The model is destroyed after its detail request left but before the answer came back.
    model.reset();
    catalogue.finish(outcome);
    spinFor(500ms);
    // No season request follows a load whose model was destroyed.
    EXPECT_EQ(catalogue.count("/tv/1399/season/1"), 0u);
}

} // namespace
} // namespace vezl::test
