// The My List tab's model over the real watchlist store: it follows the store live, newest
// first; a tile opens by its TMDB id and is removed by the store's key, also without an id.
#include "app/Screens/Browse/MyListModel.h"

#include "tests/app/Screens/Browse/BrowseScreensRig.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QSignalSpy>

namespace vezl::test {
namespace {

// Builds a watchlist entry with a fixed title; only the ids, the type and the poster vary.
WatchlistEntry listed(QString imdb, std::optional<QString> tmdb, QString type, std::optional<QString> poster = {})
{
    WatchlistEntry e;
    e.imdbId = std::move(imdb);
    e.tmdbId = std::move(tmdb);
    e.type = std::move(type);
    e.title = QStringLiteral("A title");
    e.poster = std::move(poster);
    return e;
}

// The rows' keys in display order. The tests expect the IMDb id as the key, or "tmdb:" plus the
// TMDB id when there is no IMDb id.
std::vector<QString> stableIds(const MyListModel& m)
{
    std::vector<QString> out;
    for (const auto& e : m.rows()) out.push_back(e.stableId());
    return out;
}

struct ListRig : BrowseScreensRig {
    MyListModel screen;
    ListRig() { screen.setApp(app.get()); }
    // Added from elsewhere (a detail page), one minute apart.
    void add(const WatchlistEntry& e)
    {
        // Each add is a minute later than the one before, which gives the newest-first order its
        // distinct times.
        parts.clock.advance(std::chrono::minutes(1));
        // Toggling an entry that is absent adds it. The test below toggles tt2 again to remove it.
        env().watchlist().toggle(e);
    }
};

TEST(MyListModel, FollowsTheStoreLiveNewestFirst)
{
    ListRig rig;
    EXPECT_TRUE(rig.screen.rows().empty());
    rig.add(listed("tt1", "1", "movie", "http://x/p1.jpg"));
    rig.add(listed("tt2", "2", "tv"));
    EXPECT_EQ(stableIds(rig.screen), (std::vector<QString>{"tt2", "tt1"})) << "shown at once, newest first";
    // An entry with an empty IMDb id is keyed by its TMDB id, as "tmdb:3".
    rig.add(listed("", "3", "movie"));
    EXPECT_EQ(stableIds(rig.screen), (std::vector<QString>{"tmdb:3", "tt2", "tt1"}));
    // Row 2 is tt1, the oldest entry, with its poster. Row 1 is tt2, which has no poster and gives
    // an empty string.
    EXPECT_EQ(rig.screen.entries()->value(2, "posterUrl").toString(), QStringLiteral("http://x/p1.jpg"));
    EXPECT_EQ(rig.screen.entries()->value(1, "posterUrl").toString(), QString());
    rig.env().watchlist().toggle(listed("tt2", "2", "tv"));
    EXPECT_EQ(stableIds(rig.screen), (std::vector<QString>{"tmdb:3", "tt1"}));
}

TEST(MyListModel, ATileOpensByItsTmdbIdAsFilmOrSeries)
{
    struct Case {
        const char* name;
        std::optional<QString> tmdb;
        QString type;
        std::optional<double> id;
        QString openedAs;
    };
    // Only the exact type "movie" opens as a film; anything else opens as a series. The TMDB id
    // must be a whole 64-bit number, with an optional leading plus and nothing else.
    const Case cases[] = {
        {"film", "603", "movie", 603, "movie"},
        {"series", "1399", "tv", 1399, "tv"},
        {"any other type is a series", "77", "Movie", 77, "tv"},
        {"a leading plus", "+42", "movie", 42, "movie"},
        {"no TMDB id", std::nullopt, "movie", std::nullopt, ""},
        {"not a number", "12a", "movie", std::nullopt, ""},
        {"a space", " 12", "movie", std::nullopt, ""},
        {"empty", "", "movie", std::nullopt, ""},
        {"beyond 64 bits", "99999999999999999999", "movie", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListRig rig;
        rig.add(listed("tt9", c.tmdb, c.type));
        QSignalSpy chosen(&rig.screen, &MyListModel::titleChosen);
        // "openable" only follows whether a TMDB id is present. So "12a" shows as openable, yet
        // opening it emits nothing.
        EXPECT_EQ(rig.screen.entries()->value(0, "openable").toBool(), c.tmdb.has_value());
        // The tile is addressed by its key, tt9, not by its TMDB id.
        rig.screen.open(QStringLiteral("tt9"));
        ASSERT_EQ(chosen.count(), c.id ? 1 : 0);
        if (c.id) {
            EXPECT_EQ(chosen[0][0].toDouble(), *c.id);
            EXPECT_EQ(chosen[0][1].toString(), c.openedAs);
        }
    }
}

TEST(MyListModel, RemoveTakesTheTileOffByTheStoresKey)
{
    ListRig rig;
    int reported = 0;
    rig.env().watchlist().onUserRemove = [&](const WatchlistEntry&) { ++reported; };
    rig.add(listed("tt1", "1", "movie"));
    rig.add(listed("", "2", "tv"));
    rig.add(listed("tt3", std::nullopt, "movie"));
    rig.add(listed("tt4", "junk", "movie"));
    // Removal works by key even when the TMDB id is missing or junk. "nothing" matches no entry
    // and removes nothing.
    for (const QString id : {"tt3", "tmdb:2", "tt4", "nothing", "tt1"}) {
        SCOPED_TRACE(id.toStdString());
        const auto before = rig.screen.rows().size();
        rig.screen.remove(id);
        EXPECT_EQ(rig.screen.rows().size(), before - (id == "nothing" ? 0 : 1));
    }
    EXPECT_TRUE(rig.screen.rows().empty());
    EXPECT_TRUE(rig.env().watchlist().sortedEntries().empty()) << "gone from the store";
    // Four real removals each reached onUserRemove once; the unknown key did not.
    EXPECT_EQ(reported, 4);
}

} // namespace
} // namespace vezl::test
