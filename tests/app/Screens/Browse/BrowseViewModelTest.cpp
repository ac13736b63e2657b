// The browse model against a loopback catalogue with a latency per page, through the real
// catalogue client and repository: the query each choice sends, and the guards that keep the
// grid right when chip clicks and appearing cards overlap with slow pages.
#include "app/Screens/Browse/BrowseViewModel.h"

#include "tests/app/Data/Tmdb/RepositoryHarness.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QDate>
#include <QSignalSpy>

#include <memory>

namespace vezl::test {
namespace {

using namespace std::chrono_literals;

// Builds `count` titles with consecutive ids from `first`, each named "Title N"; `series` applies
// to all of them. For example, browseTitles(21, 5) gives ids 21 to 25.
std::vector<CatalogueTitle> browseTitles(std::int64_t first, int count, bool series = false)
{
    std::vector<CatalogueTitle> out;
    for (int i = 0; i < count; ++i) out.push_back({first + i, series, "Title " + std::to_string(first + i)});
    return out;
}

// Turns titles into the id strings the model's list is compared against, in the same order: "tv:N"
// for a series and "movie:N" otherwise. For example, a series with id 500 becomes "tv:500".
std::vector<QString> browseIds(const std::vector<CatalogueTitle>& titles)
{
    std::vector<QString> out;
    for (const auto& t : titles) out.push_back(QString::fromLatin1(t.series ? "tv:%1" : "movie:%1").arg(t.id));
    return out;
}

// Puts a real repository over the harness's loopback server, a CatalogueServer to script that
// server's discover answers, and a BrowseViewModel. The model's random source is fed from `draws`,
// so a test sets what each draw returns before it asks for a pick.
struct BrowseRig {
    RepositoryHarness catalogue;
    CatalogueServer server{catalogue.server};
    std::vector<std::int64_t> draws; // what the random source gives, in order
    std::unique_ptr<BrowseViewModel> model;

    BrowseRig()
    {
        // Each draw takes the front of `draws` and clamps it into [low, high]. For example, with
        // draws {5, 1} and a range of 1 to 3, the first draw gives 3 and the second gives 1.
        model = std::make_unique<BrowseViewModel>(*catalogue.repository, [this](std::int64_t low, std::int64_t high) {
            // With no draws queued, the lowest value is returned, so any draw a test does not
            // script is still predictable.
            if (draws.empty()) return low;
            const auto d = draws.front();
            draws.erase(draws.begin());
            return std::clamp(d, low, high);
        });
    }

    // Runs the task without waiting for it. The shared outcome lets a test start several tasks at
    // once and wait for each one later.
    std::shared_ptr<Outcome<Unit>> start(QCoro::Task<> task)
    {
        auto outcome = std::make_shared<Outcome<Unit>>();
        captureInto(std::move(task), outcome);
        return outcome;
    }
    // Runs the event loop until the task marks its outcome done. It returns false if
    // RepositoryHarness::kLimit passes first.
    bool finish(const std::shared_ptr<Outcome<Unit>>& outcome)
    {
        return waitUntil([&] { return outcome->done; }, RepositoryHarness::kLimit);
    }
    // A timeout fails the test, but because the ASSERT sits inside this helper, it only returns
    // from here and the calling test keeps going.
    void run(QCoro::Task<> task) { ASSERT_TRUE(finish(start(std::move(task)))); }

    // The model's current list as id strings, in list order, ready to compare with browseIds.
    std::vector<QString> shown() const { return ids(model->list()); }
    // Discover requests of films (or series) whose query holds `piece`.
    std::size_t asked(const std::string& piece, bool series = false) const
    {
        // Counts substring matches, which is why the tests write "page=2&" with its trailing
        // ampersand: plain "page=2" would also match "page=20".
        std::size_t n = 0;
        for (const auto& r : catalogue.server.requests(series ? "/3/discover/tv" : "/3/discover/movie")) {
            n += r.query.find(piece) != std::string::npos;
        }
        return n;
    }
    // Every discover request of either kind, whatever its query.
    std::size_t discoverRequests() const
    {
        return catalogue.server.requests("/3/discover/movie").size() + catalogue.server.requests("/3/discover/tv").size();
    }
};

// Only these four fields are set; everything else in the query keeps its default.
BrowseQuery browseQuery(ContentType type, bool anime, std::optional<std::int64_t> genre, BrowseSort sort)
{
    BrowseQuery q;
    q.contentType = type;
    q.anime = anime;
    q.genreId = genre;
    q.sort = sort;
    return q;
}

// Beyond each case's own fields, every spec must require all of its genres and carry no keyword,
// company, network, provider, rating or release-from filter.
TEST(BrowseQuery, EachChoiceMapsToItsDiscoverQuery)
{
    struct Case {
        const char* name;
        BrowseQuery query;
        ContentType type;
        std::vector<std::int64_t> genres;
        std::optional<QString> language;
        QString sortBy;
        std::int64_t voteFloor;
        bool today;
    };
    // "anime of genre 16" expects {16, 16}: the animation genre is put first and the chosen genre
    // is added after it even when they are the same.
    const Case cases[] = {
        {"popular films", browseQuery(ContentType::movie, false, {}, BrowseSort::popular), ContentType::movie, {}, {},
         "popularity.desc", 100, false},
        {"top rated series of a genre", browseQuery(ContentType::tv, false, 35, BrowseSort::topRated), ContentType::tv,
         {35}, {}, "vote_average.desc", 300, false},
        {"newest films", browseQuery(ContentType::movie, false, {}, BrowseSort::newest), ContentType::movie, {}, {},
         "primary_release_date.desc", 50, true},
        {"newest series", browseQuery(ContentType::tv, false, {}, BrowseSort::newest), ContentType::tv, {}, {},
         "first_air_date.desc", 20, true},
        // Anime overrides films: Japanese animated series, a chosen genre required on top.
        {"anime", browseQuery(ContentType::movie, true, {}, BrowseSort::popular), ContentType::tv, {16}, "ja",
         "popularity.desc", 100, false},
        {"anime comedy", browseQuery(ContentType::movie, true, 35, BrowseSort::popular), ContentType::tv, {16, 35}, "ja",
         "popularity.desc", 100, false},
        {"anime of genre 16", browseQuery(ContentType::tv, true, 16, BrowseSort::popular), ContentType::tv, {16, 16},
         "ja", "popularity.desc", 100, false},
        {"newest anime", browseQuery(ContentType::movie, true, {}, BrowseSort::newest), ContentType::tv, {16}, "ja",
         "first_air_date.desc", 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The spec is built from the query alone; no request is made here.
        const DiscoverSpec s = c.query.spec();
        EXPECT_EQ(s.type, c.type);
        EXPECT_EQ(s.genres, c.genres);
        EXPECT_EQ(s.genreMode, DiscoverSpec::GenreMode::all);
        EXPECT_EQ(s.originalLanguage, c.language);
        EXPECT_EQ(s.sortBy, c.sortBy);
        EXPECT_EQ(s.voteFloor, c.voteFloor);
        EXPECT_TRUE(s.keywords.empty() && s.companies.empty() && s.networks.empty() && !s.watchProvider);
        EXPECT_FALSE(s.voteCeiling || s.ratingFloor || s.releasedFrom);
        // Only the newest sorts cap the release date, and they cap it at today's date in
        // yyyy-MM-dd form.
        EXPECT_EQ(s.releasedTo, c.today ? std::optional<QString>(QDate::currentDate().toString(u"yyyy-MM-dd"))
                                        : std::nullopt);
    }
    // Every sort must survive a round trip through its raw form. "Popular" is not accepted as a
    // raw value and maps to nullopt.
    for (const BrowseSort sort : kBrowseSorts) EXPECT_EQ(browseSortFromRaw(toRaw(sort)), sort);
    EXPECT_EQ(browseSortFromRaw(QStringLiteral("Popular")), std::nullopt);
}

TEST(BrowseViewModel, PagesMergeWithoutRepeatsAndEndOnAnEmptyOrFailedPage)
{
    struct Case {
        const char* name;
        bool fails;
    };
    // Page 3 must end paging in both cases. The "failed" case scripts a failure for it; the
    // "empty" case leaves it unscripted and expects the same ending.
    for (const Case c : {Case{"empty", false}, Case{"failed", true}}) {
        SCOPED_TRACE(c.name);
        BrowseRig rig;
        // Page 2 repeats a title of page 1 and one of its own; page 3 ends the list.
        auto page1 = browseTitles(1, 20);
        auto page2 = browseTitles(21, 5);
        // Page 2 becomes ids 21, 22, 4, 23, 24, 25, 21: seven entries, of which only 21 to 25 are
        // new.
        page2.insert(page2.begin() + 2, page1[3]);
        page2.push_back(page2[0]);
        rig.server.discover(false, {"page=1&"}, page1);
        rig.server.discover(false, {"page=2&"}, page2);
        if (c.fails) rig.server.discoverFails(false, {"page=3&"});

        // The default query is popular films, so its only request carries popularity.desc and a
        // vote floor of 100, matching the first case of the test above.
        rig.run(rig.model->apply({}));
        EXPECT_EQ(rig.shown(), browseIds(page1));
        EXPECT_EQ(rig.asked("sort_by=popularity.desc"), 1u);
        EXPECT_EQ(rig.asked("vote_count.gte=100"), 1u);
        rig.run(rig.model->loadMore());
        auto expected = browseIds(page1);
        // After page 2 the list is ids 1 to 25, each once. The repeated 4 and the second 21 are
        // dropped.
        const auto more = browseIds(browseTitles(21, 5));
        expected.insert(expected.end(), more.begin(), more.end());
        EXPECT_EQ(rig.shown(), expected) << "each title once, where it first appeared";

        rig.run(rig.model->loadMore());
        EXPECT_EQ(rig.asked("page=3&"), 1u);
        // Once the ending page has been handled, loading is off and the list is unchanged.
        EXPECT_FALSE(rig.model->loading());
        EXPECT_EQ(rig.shown(), expected);
        // Paging has ended for this choice: no further request.
        rig.run(rig.model->loadMore());
        rig.run(rig.model->loadMore());
        EXPECT_EQ(rig.asked("page=3&"), 1u);
        EXPECT_EQ(rig.asked("page=4&"), 0u);
    }
}

// Page 2 repeats page 1 exactly and adds nothing, yet the next loadMore still asks for page 3.
// That gives 10 + 4 = 14 titles.
TEST(BrowseViewModel, APageOfTitlesAlreadyListedStillMovesPagingOn)
{
    BrowseRig rig;
    const auto page1 = browseTitles(1, 10);
    rig.server.discover(false, {"page=1&"}, page1);
    rig.server.discover(false, {"page=2&"}, page1);
    rig.server.discover(false, {"page=3&"}, browseTitles(11, 4));
    rig.run(rig.model->apply({}));
    rig.run(rig.model->loadMore());
    EXPECT_EQ(rig.shown(), browseIds(page1));
    rig.run(rig.model->loadMore());
    EXPECT_EQ(rig.asked("page=3&"), 1u) << "the page after the repeated one is asked for";
    EXPECT_EQ(rig.shown().size(), 14u);
}

TEST(BrowseViewModel, ABurstOfLoadMoreCallsMakesOneRequest)
{
    BrowseRig rig;
    rig.server.discover(false, {"page=1&"}, browseTitles(1, 20));
    // Page 2 answers only after 400 ms, so all three loadMore calls below start while it is still
    // pending.
    rig.server.discover(false, {"page=2&"}, browseTitles(21, 20), 400ms);
    rig.run(rig.model->apply({}));
    auto a = rig.start(rig.model->loadMore());
    auto b = rig.start(rig.model->loadMore());
    auto c = rig.start(rig.model->loadMore());
    EXPECT_TRUE(rig.model->loading());
    ASSERT_TRUE(rig.finish(a) && rig.finish(b) && rig.finish(c));
    // A single page 2 request, and no call went on to page 3 once page 2 arrived: 20 + 20 = 40
    // titles.
    EXPECT_EQ(rig.asked("page=2&"), 1u);
    EXPECT_EQ(rig.asked("page=3&"), 0u);
    EXPECT_EQ(rig.shown().size(), 40u);
    EXPECT_FALSE(rig.model->loading());
}

TEST(BrowseViewModel, APageForAChoiceAlreadyLeftIsDropped)
{
    // The films' page answers while the series' page is still on its way (and once more the
    // other way round): only the series are listed, and loading lasts until they come.
    struct Case {
        const char* name;
        std::chrono::milliseconds films, series;
    };
    // The latencies swap between the two cases, so the page for the abandoned films choice arrives
    // either before or after the series' page.
    for (const Case c : {Case{"old page first", 200ms, 900ms}, Case{"old page last", 900ms, 200ms}}) {
        SCOPED_TRACE(c.name);
        BrowseRig rig;
        const auto films = browseTitles(1, 20);
        const auto series = browseTitles(500, 20, true);
        rig.server.discover(false, {"page=1&"}, films, c.films);
        rig.server.discover(true, {"page=1&"}, series, c.series);
        QSignalSpy loadingSpy(rig.model.get(), &BrowseViewModel::loadingChanged);

        auto first = rig.start(rig.model->apply({}));
        // Waits until the films request has reached the server, so the first apply is truly in
        // flight when the choice changes.
        ASSERT_TRUE(waitUntil([&] { return rig.asked("page=1&") == 1; }, std::chrono::milliseconds(5000)));
        auto second = rig.start(rig.model->apply(browseQuery(ContentType::tv, false, {}, BrowseSort::popular)));
        // Applying a new choice empties the list at once.
        EXPECT_TRUE(rig.shown().empty());
        ASSERT_TRUE(rig.finish(first));
        // Only while the series page is still pending can the test see that the stale page's end
        // did not turn loading off.
        if (!second->done) {
            EXPECT_TRUE(rig.model->loading()) << "loading is left to the newer request";
            EXPECT_TRUE(rig.shown().empty());
        }
        ASSERT_TRUE(rig.finish(second));
        ASSERT_TRUE(waitUntil([&] { return first->done; }, std::chrono::milliseconds(5000)));
        // Gives any late work from the stale page time to run before the final checks.
        QTest::qWait(50);
        EXPECT_EQ(rig.shown(), browseIds(series));
        EXPECT_FALSE(rig.model->loading());
        // Two overlapping applies raise loadingChanged only twice in total.
        EXPECT_EQ(loadingSpy.count(), 2) << "on once, off once";
        // Paging goes on with the series: page 2 of the series, none of the films.
        rig.run(rig.model->loadMore());
        EXPECT_EQ(rig.asked("page=2&", true), 1u);
        EXPECT_EQ(rig.asked("page=2&", false), 0u);
    }
}

TEST(BrowseViewModel, ApplyingTheCurrentChoiceReloadsOnlyAnEmptyList)
{
    BrowseRig rig;
    // The comedy query also matches the "page=1&" rule below; the test expects it to get this
    // failure.
    rig.server.discoverFails(false, {"with_genres=35"});
    rig.server.discover(false, {"page=1&"}, browseTitles(1, 20));
    rig.run(rig.model->apply({}));
    ASSERT_EQ(rig.shown().size(), 20u);
    // Re-applying the same choice while its list is filled makes no request.
    rig.run(rig.model->apply({}));
    EXPECT_EQ(rig.discoverRequests(), 1u);
    EXPECT_EQ(rig.shown().size(), 20u);

    // A choice whose first page failed is asked again when applied again.
    const auto comedy = browseQuery(ContentType::movie, false, 35, BrowseSort::popular);
    rig.run(rig.model->apply(comedy));
    // The failed first page leaves the list empty. That empty list is why the next apply of the
    // same choice asks again.
    EXPECT_TRUE(rig.shown().empty());
    EXPECT_EQ(rig.asked("with_genres=35"), 1u);
    rig.run(rig.model->apply(comedy));
    EXPECT_EQ(rig.asked("with_genres=35"), 2u);
}

TEST(BrowseViewModel, RandomPickFallsBackToPageOneAndChangesNothing)
{
    struct Case {
        const char* name;
        std::int64_t page;
        bool pageHasTitles;
        bool firstHasTitles;
        std::size_t requests;
        bool picked;
    };
    // `page` is the first draw, `requests` counts the discover requests the pick makes, and
    // `picked` says whether a title comes back.
    const Case cases[] = {
        {"random page answers", 5, true, true, 1, true},
        {"random page empty, page 1 answers", 5, false, true, 2, true},
        {"both empty", 5, false, false, 2, false},
        {"page 1 drawn and empty: no retry", 1, false, false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrowseRig rig;
        // Anime queries go to the series discover path with genre 16. In the last case both rules
        // describe page 1, and both answer nothing.
        rig.server.discover(true, {"with_genres=16", "page=1&"}, c.firstHasTitles ? browseTitles(70, 3, true)
                                                                                  : std::vector<CatalogueTitle>{});
        rig.server.discover(true, {"with_genres=16", "page=" + std::to_string(c.page) + "&"},
                            c.pageHasTitles ? browseTitles(90, 4, true) : std::vector<CatalogueTitle>{});
        rig.server.discover(false, {"page=1&"}, browseTitles(1, 6));
        rig.run(rig.model->apply({}));
        // The pick uses the choice last applied, so anime is applied first; page 1 of it lists
        // its titles (or nothing).
        rig.run(rig.model->apply(browseQuery(ContentType::movie, true, {}, BrowseSort::popular)));
        const auto listed = rig.shown();
        const auto before = rig.discoverRequests();
        // The second draw, 1, picks the second title of whichever page answered. From the drawn
        // page (ids 90 to 93) that is tv:91; from the page 1 fallback (70 to 72) it is tv:71.
        rig.draws = {c.page, 1};
        auto outcome = rig.catalogue.run(rig.model->randomPick());
        ASSERT_TRUE(outcome->value.has_value());
        EXPECT_EQ(rig.discoverRequests() - before, c.requests);
        // The outer optional only says the task finished; the inner one holds the picked title, if
        // there is one.
        EXPECT_EQ(outcome->value->has_value(), c.picked);
        if (c.picked) {
            const auto expected = c.pageHasTitles ? QStringLiteral("tv:91") : QStringLiteral("tv:71");
            EXPECT_EQ((*outcome->value)->id(), expected) << "the second title of the page drawn";
        }
        // A pick never touches the list on screen.
        EXPECT_EQ(rig.shown(), listed);
    }
}

TEST(BrowseViewModel, AModelDestroyedWhileAPageLoadsIsLeftAlone)
{
    BrowseRig rig;
    rig.server.discover(false, {"page=1&"}, browseTitles(1, 20), 300ms);
    auto outcome = rig.start(rig.model->apply({}));
    ASSERT_TRUE(waitUntil([&] { return rig.discoverRequests() == 1; }, std::chrono::milliseconds(5000)));
    // The model is destroyed while its 300 ms page is still pending. The page then arrives, and
    // the test only needs the task to end and the wait to pass without a crash.
    rig.model.reset();
    EXPECT_TRUE(waitUntil([&] { return outcome->done; }, std::chrono::milliseconds(5000)));
    QTest::qWait(400);
}

} // namespace
} // namespace vezl::test
