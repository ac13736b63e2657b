// The home feed against a loopback catalogue with realistic pages and a latency per route,
// through the real catalogue client and repository. The hero's time limit runs on a fake
// scheduler; everything else on real loopback time.
#include "app/Screens/Home/HomeViewModel.h"

#include "tests/app/Data/Tmdb/RepositoryHarness.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"

#include "platform/Dispatch/FakeScheduler.h"
#include "platform/Storage/Defaults.h"
#include "platform/Storage/MemoryCloudStore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace vezl::test {
namespace {

using namespace std::chrono_literals;

// Every entry sits at 600 of 3600 s, so each counts as unfinished; only updatedAt, the ids and the
// titles vary.
ProgressEntry watched(QString imdbId, std::optional<QString> tmdbId, QString type, std::optional<QString> title,
                      std::int64_t updatedAt, std::optional<std::int64_t> season = {},
                      std::optional<std::int64_t> episode = {})
{
    ProgressEntry e;
    e.imdbId = std::move(imdbId);
    e.tmdbId = std::move(tmdbId);
    e.type = std::move(type);
    e.title = std::move(title);
    e.season = season;
    e.episode = episode;
    e.progress = 600;
    e.duration = 3600;
    e.updatedAt = updatedAt;
    return e;
}

// A recipe rail of films from the discover route sorted by popularity, filtered by one keyword,
// with de-duplication and page range adjustable per case.
RailPlan plan(QString title, std::int64_t keyword, bool dedup = true, RailPlan::PageRange pages = {1, 1})
{
    RailPlan p;
    p.title = std::move(title);
    p.spec.type = ContentType::movie;
    p.spec.keywords = {keyword};
    p.spec.sortBy = QStringLiteral("popularity.desc");
    p.pageRange = pages;
    p.dedup = dedup;
    return p;
}

// Builds consecutive film titles starting at first, each named stem plus its id.
std::vector<CatalogueTitle> films(std::int64_t first, int count, std::string stem = "Film")
{
    std::vector<CatalogueTitle> out;
    for (int i = 0; i < count; ++i) out.push_back({first + i, false, stem + " " + std::to_string(first + i)});
    return out;
}

// Formats ids as "tv:N" or "movie:N" to match what ids() returns for rail items.
std::vector<QString> idsOf(const std::vector<CatalogueTitle>& titles)
{
    std::vector<QString> out;
    for (const auto& t : titles) out.push_back(QString::fromLatin1(t.series ? "tv:%1" : "movie:%1").arg(t.id));
    return out;
}

// Builds the query fragment a discover answer is registered and counted by.
std::string keyword(std::int64_t k) { return "with_keywords=" + std::to_string(k); }

// An absent rail list gives an empty vector, so a publication of nothing compares as no titles.
std::vector<QString> titlesOf(const std::optional<std::vector<HomeRail>>& rails)
{
    std::vector<QString> out;
    if (rails) {
        for (const auto& r : *rails) out.push_back(r.title);
    }
    return out;
}

// The pointer points into the optional passed in and is valid only while that list lives
// unchanged.
const HomeRail* railNamed(const std::optional<std::vector<HomeRail>>& rails, const QString& title)
{
    if (!rails) return nullptr;
    for (const auto& r : *rails) {
        if (r.title == title) return &r;
    }
    return nullptr;
}

// Builds a feed over the real repository with a fake clock for the hero. plans is read through the
// rotation lambda, so a test may fill it before calling make. published keeps a snapshot of the
// rails at each railsChanged.
struct FeedRig {
    RepositoryHarness catalogue;
    CatalogueServer server{catalogue.server};
    QTemporaryDir folder;
    plat::MemoryCloudStore cloud;
    plat::Defaults defaults{folder.filePath(QStringLiteral("config")), plat::Defaults::Domain::standard};
    ProgressRepository progress{defaults, nullptr, cloud};
    plat::FakeScheduler heroClock;
    std::vector<RailPlan> plans;
    std::unique_ptr<HomeViewModel> model;
    std::vector<std::optional<std::vector<HomeRail>>> published; // every railsChanged, in order

    FeedRig() { progress.activate(QStringLiteral("p1"), false); }

    // Replaces the store's contents, keying each entry as the store does.
    void watch(std::vector<ProgressEntry> entries)
    {
        ProgressRepository::Entries map;
        for (auto& e : entries) map[progressKey(e.imdbId, e.tmdbId, e.season, e.episode)] = e;
        progress.setEntries(std::move(map));
    }

    // Seed 7 by default. Connecting after construction means signals emitted inside the
    // constructor are not recorded.
    HomeViewModel& make(quint32 seed = 7)
    {
        HomeViewModel::Environment environment;
        environment.rotation = [this] { return plans; };
        environment.seed = seed;
        environment.scheduler = &heroClock;
        model = std::make_unique<HomeViewModel>(*catalogue.repository, progress, environment);
        // The lambda reads model through this, so it follows whatever object model holds when the
        // signal fires.
        QObject::connect(model.get(), &HomeViewModel::railsChanged, [this] { published.push_back(model->rails()); });
        return *model;
    }

    // The outcome is shared so the caller can poll done while the load runs on the event loop.
    std::shared_ptr<Outcome<Unit>> start()
    {
        auto outcome = std::make_shared<Outcome<Unit>>();
        captureInto(model->load(), outcome);
        return outcome;
    }

    bool finish(const std::shared_ptr<Outcome<Unit>>& outcome, std::chrono::milliseconds limit = 20s)
    {
        return waitUntil([&] { return outcome->done; }, limit);
    }
};

TEST(HomeViewModel, WatchSeedsAreTheNewestEightTitlesWithUsableIdsOnePerTitle)
{
    struct Case {
        const char* name;
        std::vector<ProgressEntry> entries;
        std::vector<HomeViewModel::WatchSeed> seeds;
    };
    std::vector<ProgressEntry> window;
    // Ten films, newest last; the newest two have unusable ids but still use up places.
    for (int i = 0; i < 10; ++i) {
        window.push_back(watched(QStringLiteral("tt%1").arg(i), QString::number(100 + i), "movie",
                                 QStringLiteral("فيلم %1").arg(i), 1000 + i));
    }
    // The newest eight are indices 9 down to 2. Indices 9 ("abc") and 8 ("0") take places but give
    // no seed, which leaves six seeds, 107 down to 102; 101 and 100 fall outside the window.
    window[9].tmdbId = QStringLiteral("abc");
    window[8].tmdbId = QStringLiteral("0");
    // A leading plus sign parses ("+12" gives 12), while "-3", "x1", nullopt and "0" are dropped.
    // A missing or empty title also drops the entry (44 and 45). The tv entry 46 is kept with its
    // type.
    const std::vector<Case> cases = {
        {"newest first; the episodes of one series give one seed, from the newer",
         {watched("tt1", "603", "movie", "The Matrix", 10), watched("tt2", "1399", "tv", "Game of Thrones", 30, 1, 2),
          watched("tt2", "1399", "tv", "Game of Thrones (old)", 20, 1, 1)},
         {{1399, ContentType::tv, "Game of Thrones"}, {603, ContentType::movie, "The Matrix"}}},
        {"ids: a sign is allowed, zero, negatives, text, nothing and a missing title are not",
         {watched("", "+12", "movie", "Plus", 9), watched("", "-3", "movie", "Minus", 8),
          watched("", "x1", "movie", "Text", 7), watched("", std::nullopt, "movie", "None", 6),
          watched("", "44", "movie", std::nullopt, 5), watched("", "45", "movie", "", 4),
          watched("", "46", "tv", "شاهد", 3)},
         {{12, ContentType::movie, "Plus"}, {46, ContentType::tv, "شاهد"}}},
        {"only the newest eight titles count, unusable ones included",
         window,
         {{107, ContentType::movie, "فيلم 7"}, {106, ContentType::movie, "فيلم 6"}, {105, ContentType::movie, "فيلم 5"},
          {104, ContentType::movie, "فيلم 4"}, {103, ContentType::movie, "فيلم 3"}, {102, ContentType::movie, "فيلم 2"}}},
        {"equal times keep the store's order", {watched("a", "1", "movie", "A", 5), watched("b", "2", "movie", "B", 5)},
         {{1, ContentType::movie, "A"}, {2, ContentType::movie, "B"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HomeViewModel::watchSeeds(c.entries), c.seeds);
    }
}

TEST(HomeViewModel, StartsEveryRequestAtOnceAndPublishesRailByRailInOrderBehindASlowOne)
{
    FeedRig rig;
    rig.watch({watched("tt0133093", "603", "movie", "The Matrix", 3000),
               watched("tt0944947", "1399", "tv", "Game of Thrones", 2000, 1, 2),
               watched("tt0944947", "1399", "tv", "Game of Thrones", 1500, 1, 1),
               watched("tt0137523", "550", "movie", "Fight Club", 1000)});
    // Long enough that every request of the load is out before the first answer, also on a
    // loaded machine.
    const auto latency = 700ms;
    // Nine trending titles: three with an Arabic overview, one without a backdrop, one with
    // no overview at all.
    auto trending = films(1, 9, "Trending");
    // Ids start at 1, so trending[3] is id 4 without a backdrop and trending[4] is id 5 with an
    // empty overview; the hero checks below exclude both.
    trending[3].backdrop = false;
    trending[4].overview = "";
    // Ids 2, 6 and 8 get Arabic overviews, which the hero is expected to put first.
    rig.server.trending(trending, {{2, "قصة عربية ٢"}, {6, "قصة عربية ٦"}, {8, "قصة عربية ٨"}}, latency);
    rig.server.related(603, false, films(100, 4, "Like Matrix"), latency);
    rig.server.related(1399, true, {{200, true, "Like Thrones"}}, latency);
    rig.server.related(550, false, films(300, 3, "Like Fight Club"), latency);
    // Both films list genre 28, the genre the picked-for-you discover request is registered with.
    rig.server.genres(603, false, {28, 878}, latency);
    rig.server.genres(550, false, {18, 28}, latency);
    rig.server.discover(false, {"with_genres=28", "vote_count.gte=200"}, films(400, 5, "Picked"), latency);
    // r1 is slow; r2 repeats a trending title (dropped) and r4 does too (kept: no de-dup);
    // r5 has r0's title and is skipped.
    auto r2 = films(520, 3, "R2");
    r2.push_back(trending[0]);
    auto r4 = films(540, 2, "R4");
    r4.push_back(trending[0]);
    rig.plans = {plan("r0", 900), plan("r1", 901), plan("r2", 902), plan("r3", 903),
                 plan("r4", 904, false), plan("r0", 905)};
    rig.server.discover(false, {keyword(900)}, films(500, 3, "R0"), latency);
    // r1 answers at 1600 ms, more than twice the others, so the rails after it must wait to be
    // published in order.
    rig.server.discover(false, {keyword(901)}, films(510, 3, "R1"), 1600ms);
    rig.server.discover(false, {keyword(902)}, r2, latency);
    rig.server.discover(false, {keyword(903)}, films(530, 3, "R3"), latency);
    rig.server.discover(false, {keyword(904)}, r4, latency);
    rig.server.discover(false, {keyword(905)}, films(550, 3, "R5"), latency);

    rig.make();
    auto outcome = rig.start();
    ASSERT_TRUE(rig.finish(outcome));
    // Two trending lists, two related-title lists, two genre look-ups and six recipe pages go
    // out together: the server holds them at once (Qt may keep one or two back for a connection
    // that is still being made; a load that awaited each answer before the next request would
    // show one or two here).
    EXPECT_GE(rig.catalogue.server.peakConcurrentRequests(), 10u);

    const auto& rails = rig.model->rails();
    ASSERT_TRUE(rails);
    // The eighth rail is the second related rail. Either of the two remaining seeds is accepted
    // there, and only one of them appears.
    const QString second = (*rails)[7].title;
    EXPECT_TRUE(second == "لأنك شاهدت Game of Thrones" || second == "لأنك شاهدت Fight Club") << second.toStdString();
    const std::vector<QString> expected = {"الأكثر رواجاً", "لأنك شاهدت The Matrix", "مختارات لك", "r0", "r1", "r2",
                                           "r3", second, "r4"};
    EXPECT_EQ(titlesOf(rails), expected);
    // One rail at a time, each publication the previous one plus one rail.
    ASSERT_EQ(rig.published.size(), expected.size());
    // Publication i holds i + 1 rails, so the slow r1 holds back r2 and the rails after it rather
    // than letting them jump ahead.
    for (std::size_t i = 0; i < rig.published.size(); ++i) EXPECT_EQ(titlesOf(rig.published[i]).size(), i + 1);

    // The trending rail is ranked and keeps all nine titles, including those the hero rejects.
    EXPECT_TRUE(railNamed(rails, "الأكثر رواجاً")->ranked);
    EXPECT_EQ(railNamed(rails, "الأكثر رواجاً")->items.size(), 9u);
    // r2's copy of trending[0] is removed, leaving only its own three titles.
    EXPECT_EQ(ids(railNamed(rails, "r2")->items), idsOf(films(520, 3)));
    EXPECT_EQ(railNamed(rails, "r4")->items.size(), 3u) << "a rail without de-duplication shows it again";
    EXPECT_EQ(ids(railNamed(rails, "r0")->items), idsOf(films(500, 3))) << "the second r0 was skipped";
    // At least seven discover requests went out: the six recipe pages plus the picked-for-you
    // page.
    EXPECT_TRUE(rig.catalogue.server.requests("/3/discover/movie").size() >= 7u);

    // The hero: five titles with a backdrop and an overview, the three with Arabic text first.
    const auto& featured = rig.model->featured();
    // Seven of the nine titles have both a backdrop and an overview, yet five are featured.
    ASSERT_EQ(featured.size(), 5u);
    std::set<std::int64_t> arabicFirst;
    for (int i = 0; i < 3; ++i) {
        arabicFirst.insert(featured[std::size_t(i)].tmdbId);
        EXPECT_TRUE(featured[std::size_t(i)].overview->startsWith(QStringLiteral("قصة عربية")));
    }
    EXPECT_EQ(arabicFirst, (std::set<std::int64_t>{2, 6, 8}));
    for (const auto& item : featured) EXPECT_TRUE(item.tmdbId != 4 && item.tmdbId != 5);
    EXPECT_FALSE(rig.model->errorMessage());

    // A second load takes the rails away first and keeps the hero until its own hero step.
    const auto hero = featured;
    rig.published.clear();
    std::vector<std::vector<ListItem>> heroAtPublication;
    QObject::connect(rig.model.get(), &HomeViewModel::railsChanged,
                     [&] { heroAtPublication.push_back(rig.model->featured()); });
    auto again = rig.start();
    ASSERT_FALSE(rig.published.empty());
    // The second load's first publication is an absent list, and at that point the hero is still
    // the old one.
    EXPECT_FALSE(rig.published.front());
    EXPECT_EQ(heroAtPublication.front(), hero);
    // Waiting here keeps the rig alive until the second load ends.
    ASSERT_TRUE(rig.finish(again));
}

TEST(HomeViewModel, AHeroSlowerThanEightSecondsOnTheClockLeavesNoHeroAndNoTrendingRail)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds advance;
        bool heroArrives;
    };
    // The two cases sit 100 ms apart on either side of the eight-second limit on the hero clock.
    const std::vector<Case> cases = {
        {"answer before the limit", 7900ms, true},
        {"limit passes first", 8000ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedRig rig;
        auto gate = std::make_shared<HttpGate>();
        rig.server.trending(films(1, 6, "Trending"), {});
        // Holds each trending answer before its head until the gate opens, so only the fake clock
        // decides whether the limit passes first.
        rig.catalogue.server.serve(
            "/3/trending/all/week",
            HttpAnswer::bytes(rig.server.listPage(films(1, 6, "Trending")), "application/json").stallBeforeHead(gate));
        rig.plans = {plan("r0", 900)};
        rig.server.discover(false, {keyword(900)}, films(500, 3, "R0"));
        rig.make();
        auto outcome = rig.start();
        // The clock is advanced only once the recipe request and both trending requests are out,
        // so the limit runs while the hero is still outstanding.
        ASSERT_TRUE(rig.catalogue.server.waitForRequests("/3/discover/movie", 1));
        ASSERT_TRUE(rig.catalogue.server.waitForRequests("/3/trending/all/week", 2));
        spinFor(100ms);
        rig.heroClock.advance(c.advance);
        spinFor(100ms);
        // In the case where the hero arrives, the load must still be open at this point, since
        // rails are published only after the hero step.
        EXPECT_FALSE(outcome->done && c.heroArrives) << "nothing is published before the hero step";
        gate->open();
        ASSERT_TRUE(rig.finish(outcome));
        // When the limit passes first, the late trending answer is discarded for both the hero and
        // its rail.
        EXPECT_EQ(rig.model->featured().empty(), !c.heroArrives);
        EXPECT_EQ(railNamed(rig.model->rails(), "الأكثر رواجاً") != nullptr, c.heroArrives);
        EXPECT_TRUE(railNamed(rig.model->rails(), "r0")) << "the other rails still come";
    }
}

TEST(HomeViewModel, AnEmptyOrFailedRandomPageIsAskedAgainOnPageOneAndAFeedOfFailuresEndsEmpty)
{
    {
        SCOPED_TRACE("retries");
        FeedRig rig;
        rig.server.trendingFails();
        // Each plan is pinned to a single page, and trending fails so only the recipe rails can
        // appear.
        rig.plans = {plan("failing page 3", 910, true, {3, 3}), plan("empty page 2", 911, true, {2, 2}),
                     plan("empty page 1", 912, true, {1, 1}), plan("both fail", 913, true, {2, 2})};
        // 910 fails on page 3 and then answers on page 1. 911 has no registered page 2, which its
        // name treats as empty, and its page 1 answers. 912's page 1 is empty and is not asked
        // again. 913 fails on every page.
        rig.server.discoverFails(false, {keyword(910), "page=3"});
        rig.server.discover(false, {keyword(910), "page=1"}, films(600, 2, "A"));
        rig.server.discover(false, {keyword(911), "page=1"}, films(610, 2, "B"));
        rig.server.discoverFails(false, {keyword(913)});
        rig.make();
        auto outcome = rig.start();
        ASSERT_TRUE(rig.finish(outcome));
        // Only the two rails recovered on page 1 remain. The empty one, the failing one and the
        // failed trending list leave no rail.
        EXPECT_EQ(titlesOf(rig.model->rails()), (std::vector<QString>{"failing page 3", "empty page 2"}));
        // Counts the discover requests whose query contains the given keyword.
        auto asked = [&](std::int64_t k) {
            int n = 0;
            for (const auto& r : rig.catalogue.server.requests("/3/discover/movie")) n += r.query.find(keyword(k)) != std::string::npos;
            return n;
        };
        EXPECT_EQ(asked(910), 2);
        EXPECT_EQ(asked(911), 2);
        EXPECT_EQ(asked(912), 1) << "page 1 is not asked twice";
        EXPECT_EQ(asked(913), 2);
    }
    {
        SCOPED_TRACE("everything fails");
        FeedRig rig;
        rig.watch({watched("tt1", "603", "movie", "The Matrix", 5)});
        rig.server.trendingFails();
        // Recommendations answer 404, and every discover query containing "page=" fails.
        rig.catalogue.server.serve("/3/movie/603/recommendations", HttpAnswer::status(404));
        rig.plans = {plan("r0", 900), plan("r1", 901, true, {2, 3})};
        rig.server.discoverFails(false, {"page="});
        rig.make();
        auto outcome = rig.start();
        ASSERT_TRUE(rig.finish(outcome));
        ASSERT_TRUE(rig.model->rails()) << "an empty list, not none";
        EXPECT_TRUE(rig.model->rails()->empty());
        EXPECT_TRUE(rig.model->featured().empty());
        EXPECT_FALSE(rig.model->errorMessage());
        EXPECT_TRUE(rig.model->railsPresent());
        // A feed of failures publishes exactly once, and that publication is an empty list.
        ASSERT_EQ(rig.published.size(), 1u);
        EXPECT_TRUE(rig.published[0] && rig.published[0]->empty());
    }
}

TEST(HomeViewModel, AModelGoneMidLoadIsNeverTouchedAndItsFetchesStop)
{
    FeedRig rig;
    auto gate = std::make_shared<HttpGate>();
    rig.watch({watched("tt1", "603", "movie", "The Matrix", 5), watched("tt2", "550", "movie", "Fight Club", 4)});
    rig.catalogue.server.serve("/3/trending/all/week",
                               HttpAnswer::bytes(rig.server.listPage(films(1, 3)), "application/json").stallBeforeHead(gate));
    rig.catalogue.server.serve("/3/movie/603/recommendations",
                               HttpAnswer::bytes(rig.server.listPage(films(10, 3)), "application/json").stallBeforeHead(gate));
    rig.catalogue.server.serve("/3/movie/550/recommendations",
                               HttpAnswer::bytes(rig.server.listPage(films(20, 3)), "application/json").stallBeforeHead(gate));
    // The details of 603 are held back, but 550 answers at once, so one genre look-up completes
    // before the model goes.
    rig.catalogue.server.serve("/3/movie/603", HttpAnswer::bytes(R"({"id":603,"genres":[{"id":28,"name":"A"}]})",
                                                                 "application/json")
                                                   .stallBeforeHead(gate));
    rig.catalogue.server.serve("/3/movie/550", HttpAnswer::bytes(R"({"id":550,"genres":[{"id":28,"name":"A"}]})",
                                                                 "application/json"));
    rig.plans = {plan("r0", 900, true, {2, 2})};
    // Page 2 fails after 400 ms, after the model is gone. While the model lived, that failure
    // would lead to a retry on page 1.
    rig.server.discoverFails(false, {keyword(900), "page=2"}, 400ms);
    rig.make();
    auto outcome = rig.start();
    // The model is dropped only after both the recipe request and both trending requests are out.
    ASSERT_TRUE(rig.catalogue.server.waitForRequests("/3/discover/movie", 1));
    ASSERT_TRUE(rig.catalogue.server.waitForRequests("/3/trending/all/week", 2));
    // The profile switches: the shell and its feed go while every fetch is still out.
    rig.model.reset();
    // Opening the gate after the reset lets the stalled answers reach a load whose model no longer
    // exists.
    gate->open();
    // 1500 ms covers the 400 ms failure and the released answers.
    spinFor(1500ms);
    EXPECT_TRUE(outcome->done) << "the load ends once its fetches do";
    // Neither a page 1 retry nor a picked-for-you request appears, even though 550's genres
    // answered.
    for (const auto& r : rig.catalogue.server.requests("/3/discover/movie")) {
        EXPECT_EQ(r.query.find("page=1"), std::string::npos) << "no retry after the model went";
        EXPECT_EQ(r.query.find("with_genres"), std::string::npos) << "no picked-for-you page after the model went";
    }
}

} // namespace
} // namespace vezl::test
