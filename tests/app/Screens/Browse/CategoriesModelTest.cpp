// The categories tab's model over the real application and a loopback catalogue: the first
// page of the default choice on the first appearance, the chips' choices and the requests they
// make, paging from the last eight cards, and the surprise button.
#include "app/Screens/Browse/CategoriesModel.h"

#include "tests/app/Screens/Browse/BrowseScreensRig.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QSignalSpy>

namespace vezl::test {
namespace {

using namespace std::chrono_literals;

// Same shape as the other title builders: consecutive ids from `first`, named "Chip N".
std::vector<CatalogueTitle> chipTitles(std::int64_t first, int count, bool series = false)
{
    std::vector<CatalogueTitle> out;
    for (int i = 0; i < count; ++i) out.push_back({first + i, series, "Chip " + std::to_string(first + i)});
    return out;
}

// Counts requests to the films or series discover path whose query contains `piece` as a
// substring.
std::size_t askedWith(const BrowseScreensRig& rig, bool series, const std::string& piece)
{
    std::size_t n = 0;
    for (const auto& r : rig.http.requests(series ? "/3/discover/tv" : "/3/discover/movie")) {
        n += r.query.find(piece) != std::string::npos;
    }
    return n;
}

// rig.asked puts "/3" in front, so these two count the films and series discover paths together.
std::size_t discoverCount(const BrowseScreensRig& rig) { return rig.asked("/discover/movie") + rig.asked("/discover/tv"); }

// No model exists until the first start, so this counts 0 cards until then.
int shownCount(CategoriesModel& m) { return m.browse() ? m.browse()->items()->count() : 0; }

TEST(CategoriesModel, TheFirstAppearanceLoadsPageOneOfPopularFilms)
{
    BrowseScreensRig rig;
    // The rule needs all three pieces, so only the default choice's first page gets these titles.
    rig.catalogue.discover(false, {"sort_by=popularity.desc", "vote_count.gte=100", "page=1&"}, chipTitles(1, 20));
    CategoriesModel screen;
    screen.setApp(rig.app.get());
    EXPECT_EQ(screen.browse(), nullptr);
    screen.start();
    ASSERT_NE(screen.browse(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return shownCount(screen) == 20; }, std::chrono::milliseconds(20000))) << "the first choice found its model";
    EXPECT_EQ(discoverCount(rig), 1u);
    // Shown again with the list in place: nothing reloads.
    screen.start();
    QTest::qWait(200);
    EXPECT_EQ(discoverCount(rig), 1u);
}

TEST(CategoriesModel, ChipsChangeTheChoiceAndReloadAtOnce)
{
    struct Step {
        const char* action;
        QString arg;
        bool anime;
        QString contentType;
        int genre;
        QString sort;
        std::size_t requests; // discover requests so far
    };
    BrowseScreensRig rig;
    // Each step below waits for ten cards, so every choice's first page answers with these same
    // ten titles.
    rig.catalogue.discoverDefaultPage(chipTitles(1, 10));
    CategoriesModel screen;
    screen.setApp(rig.app.get());
    screen.start();
    ASSERT_TRUE(waitUntil([&] { return shownCount(screen) == 10; }, std::chrono::milliseconds(20000)));
    // `requests` is cumulative. A repeated choice, or a sort it does not know ("sideways"),
    // changes neither the state nor the count. The genre survives switching to films, and -1
    // clears it.
    const Step steps[] = {
        {"series", {}, false, "tv", -1, "popular", 2},
        {"anime", {}, true, "tv", -1, "popular", 3},
        // Anime twice changes nothing.
        {"anime", {}, true, "tv", -1, "popular", 3},
        {"genre", "35", true, "tv", 35, "popular", 4},
        {"genre", "35", true, "tv", 35, "popular", 4},
        {"films", {}, false, "movie", 35, "popular", 5},
        {"sort", "newest", false, "movie", 35, "newest", 6},
        {"sort", "sideways", false, "movie", 35, "newest", 6},
        {"genre", "-1", false, "movie", -1, "newest", 7},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.action) + " " + s.arg.toStdString());
        const QString what = QString::fromLatin1(s.action);
        if (what == "series") screen.chooseSeries();
        if (what == "anime") screen.chooseAnime();
        if (what == "films") screen.chooseFilms();
        if (what == "genre") screen.chooseGenre(s.arg.toInt());
        if (what == "sort") screen.chooseSort(s.arg);
        EXPECT_EQ(screen.anime(), s.anime);
        EXPECT_EQ(screen.contentType(), s.contentType);
        EXPECT_EQ(screen.genreId(), s.genre);
        EXPECT_EQ(screen.sort(), s.sort);
        ASSERT_TRUE(waitUntil([&] { return discoverCount(rig) == s.requests && shownCount(screen) == 10; }, std::chrono::milliseconds(20000)))
            << discoverCount(rig);
    }
    // The comma between the genres may or may not be percent-encoded, so both spellings are
    // counted; together they must come to exactly one request.
    EXPECT_EQ(askedWith(rig, true, "with_genres=16%2C35") + askedWith(rig, true, "with_genres=16,35"), 1u)
        << "anime comedy requires both genres";
    // The two anime steps: plain anime, then anime comedy.
    EXPECT_EQ(askedWith(rig, true, "with_original_language=ja"), 2u);
    // The newest sort with comedy, and then with the genre cleared.
    EXPECT_EQ(askedWith(rig, false, "sort_by=primary_release_date.desc"), 2u);
}

TEST(CategoriesModel, OnlyTheLastEightCardsAskForTheNextPageOnce)
{
    BrowseScreensRig rig;
    rig.catalogue.discover(false, {"page=1&"}, chipTitles(1, 20));
    // Page 2 is delayed by 300 ms, so several of the last eight cards appear while it is still
    // pending.
    rig.catalogue.discover(false, {"page=2&"}, chipTitles(21, 20), 300ms);
    CategoriesModel screen;
    screen.setApp(rig.app.get());
    screen.start();
    ASSERT_TRUE(waitUntil([&] { return shownCount(screen) == 20; }, std::chrono::milliseconds(20000)));
    for (int row = 0; row < 12; ++row) screen.itemAppeared(row);
    QTest::qWait(100);
    EXPECT_EQ(askedWith(rig, false, "page=2&"), 0u) << "rows 0 to 11 are not among the last eight";
    // Rows 12 to 19 are the last eight of twenty cards. Row 25 lies beyond the list and asks for
    // nothing more.
    for (int row = 12; row < 20; ++row) screen.itemAppeared(row);
    screen.itemAppeared(25);
    ASSERT_TRUE(waitUntil([&] { return shownCount(screen) == 40; }, std::chrono::milliseconds(20000)));
    QTest::qWait(100);
    EXPECT_EQ(askedWith(rig, false, "page=2&"), 1u);
    EXPECT_EQ(askedWith(rig, false, "page=3&"), 0u);
}

TEST(CategoriesModel, OneSurpriseAtATimeOpensWhatItFinds)
{
    struct Case {
        const char* name;
        bool titles;
    };
    for (const Case c : {Case{"a title", true}, Case{"nothing", false}}) {
        SCOPED_TRACE(c.name);
        BrowseScreensRig rig;
        // Each default discover answer takes 300 ms, so the second surprise below comes while the
        // first is still pending.
        rig.catalogue.discoverDefaultLatency(300ms);
        if (c.titles) rig.catalogue.discoverDefaultPage(chipTitles(40, 3));
        CategoriesModel screen;
        screen.setDraw([](std::int64_t low, std::int64_t) { return low; }); // page 1, first title
        screen.setApp(rig.app.get());
        QSignalSpy chosen(&screen, &CategoriesModel::itemChosen);
        screen.surprise();
        // Before start there is no browse model, so surprise does nothing.
        EXPECT_FALSE(screen.surprising()) << "no model before the first appearance";
        screen.start();
        ASSERT_TRUE(waitUntil([&] { return discoverCount(rig) == 1 && !screen.browse()->loading(); }, std::chrono::milliseconds(20000)));
        screen.surprise();
        screen.surprise();
        EXPECT_TRUE(screen.surprising());
        ASSERT_TRUE(waitUntil([&] { return !screen.surprising(); }, std::chrono::milliseconds(20000)));
        // Gives a second pick time to show up before the counts are checked.
        QTest::qWait(400);
        // Two requests in all: the first page loaded by start, and a single pick.
        EXPECT_EQ(discoverCount(rig), 2u) << "one pick";
        ASSERT_EQ(chosen.count(), c.titles ? 1 : 0);
        if (c.titles) {
            // A draw that always gives its lowest value picks page 1 and its first title, which is
            // id 40, a film.
            EXPECT_EQ(chosen[0][0].toDouble(), 40.0);
            EXPECT_EQ(chosen[0][1].toString(), QStringLiteral("movie"));
        }
    }
}

TEST(CategoriesModel, APosterHandsItsTitleOut)
{
    BrowseScreensRig rig;
    rig.catalogue.discover(true, {"page=1&"}, chipTitles(300, 4, true));
    CategoriesModel screen;
    screen.setApp(rig.app.get());
    screen.start();
    screen.chooseSeries();
    ASSERT_TRUE(waitUntil([&] { return shownCount(screen) == 4; }, std::chrono::milliseconds(20000)));
    QSignalSpy chosen(&screen, &CategoriesModel::itemChosen);
    // Index 2 is the third card, id 302, a series. Index 9 lies beyond the four cards and emits
    // nothing.
    screen.open(2);
    screen.open(9);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toDouble(), 302.0);
    EXPECT_EQ(chosen[0][1].toString(), QStringLiteral("tv"));
}

} // namespace
} // namespace vezl::test
