// The kids shell's models against a loopback companion service: what opening an entry does
// (a film plays through the application's target, a series pushes its page), the path and the
// tabs, the kids list kept in step with its store, and the grid's rows across pages and search.
#include "app/Screens/Kids/KidsCatalogueModel.h"
#include "app/Screens/Kids/KidsMyListModel.h"
#include "app/Screens/Kids/KidsShellModel.h"

#include "tests/app/App/TestAppParts.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <cstdlib>

namespace vezl::test {
namespace {

using namespace std::chrono_literals;

DubbedSeries entry(const char* id, DubbedKind kind = DubbedKind::series)
{
    return {QStringLiteral("slug-") + id, QString::fromLatin1(id), QStringLiteral("كرتون ") + id, kind};
}

struct KidsShellRig {
    TestHttpServer service;
    TestAppParts parts;
    std::unique_ptr<VezlApp> app;
    KidsShellModel shell;

    KidsShellRig()
    {
        // The companion address is read once per process, before the container is built.
        setenv("VEZL_HLS_WORKER_URL", service.origin().c_str(), 1);
        app = parts.makeApp();
        shell.setApp(app.get());
    }
    QString origin() const { return QString::fromStdString(service.origin()); }
};

std::vector<QString> titlesOf(const ListModelBase& rows)
{
    std::vector<QString> out;
    for (int i = 0; i < rows.count(); ++i) out.push_back(rows.value(i, "seriesId").toString());
    return out;
}

TEST(KidsShellModel, AFilmPlaysAtOnceAndASeriesPushesItsPage)
{
    KidsShellRig rig;
    QSignalSpy depth(&rig.shell, &KidsShellModel::depthChanged);

    rig.shell.open(QVariant::fromValue(entry("42", DubbedKind::movie)));
    ASSERT_TRUE(rig.app->playback());
    const DubbedPlayRoute* film = rig.app->playback()->dubbed();
    ASSERT_TRUE(film);
    EXPECT_EQ(film->seriesId, "42");
    EXPECT_EQ(film->seriesSlug, "slug-42");
    EXPECT_EQ(film->seriesTitle, QStringLiteral("كرتون 42"));
    EXPECT_EQ(film->episodeNumber, 0);
    EXPECT_TRUE(film->ep.isEmpty());
    EXPECT_EQ(film->kind, DubbedKind::movie);
    EXPECT_EQ(film->posterUrl, rig.origin() + "/dubbed/img?id=42&kind=movie");
    EXPECT_EQ(rig.shell.depth(), 0) << "a film pushes nothing";
    EXPECT_EQ(depth.count(), 0);
    rig.app->setPlayback(std::nullopt);

    rig.shell.open(QVariant::fromValue(entry("7")));
    EXPECT_FALSE(rig.app->playback()) << "a series does not play";
    ASSERT_EQ(rig.shell.depth(), 1);
    EXPECT_EQ(rig.shell.pages()->value(0, "slug").toString(), "slug-7");
    EXPECT_EQ(rig.shell.pages()->value(0, "kind").toString(), "series");

    // An episode its page hands back plays through the same target.
    DubbedPlayRoute episode;
    episode.seriesSlug = "slug-7";
    episode.seriesId = "7";
    episode.episodeNumber = 3;
    episode.ep = "30";
    rig.shell.play(QVariant::fromValue(episode));
    ASSERT_TRUE(rig.app->playback() && rig.app->playback()->dubbed());
    EXPECT_EQ(*rig.app->playback()->dubbed(), episode);

    // Anything else handed in is ignored.
    rig.app->setPlayback(std::nullopt);
    rig.shell.open(QVariant(QStringLiteral("7")));
    rig.shell.play(QVariant(3));
    EXPECT_FALSE(rig.app->playback());
    EXPECT_EQ(rig.shell.depth(), 1);
}

// Back pops one page; every tab press, the current tab's too, empties the path.
TEST(KidsShellModel, BackPopsOnePageAndEveryTabPressEmptiesThePath)
{
    struct Case {
        const char* name;
        std::function<void(KidsShellModel&)> act;
        int depth;
        const char* tab;
    };
    const std::vector<Case> cases = {
        {"back", [](KidsShellModel& s) { s.back(); }, 1, "browse"},
        {"back twice more than pushed",
         [](KidsShellModel& s) {
             s.back();
             s.back();
             s.back();
         },
         0, "browse"},
        {"the current tab", [](KidsShellModel& s) { s.selectTab("browse"); }, 0, "browse"},
        {"the other tab", [](KidsShellModel& s) { s.selectTab("myList"); }, 0, "myList"},
        {"an unknown tab", [](KidsShellModel& s) { s.selectTab("settings"); }, 0, "browse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KidsShellRig rig;
        rig.shell.open(entry("1"));
        rig.shell.open(entry("2"));
        c.act(rig.shell);
        EXPECT_EQ(rig.shell.depth(), c.depth);
        EXPECT_EQ(rig.shell.tab(), c.tab);
    }
}

// The pointer passes from one tab to the next: the next tab's enter may come before the first
// tab's leave, which then keeps the next one hovered.
TEST(KidsShellModel, HoverClearsOnlyWhenTheHoveredTabIsLeft)
{
    KidsShellRig rig;
    QSignalSpy hovered(&rig.shell, &KidsShellModel::hoveredChanged);
    rig.shell.setHovered("browse");
    rig.shell.setHovered("myList");
    rig.shell.leaveTab("browse");
    EXPECT_EQ(rig.shell.hovered(), "myList");
    rig.shell.leaveTab("myList");
    EXPECT_TRUE(rig.shell.hovered().isEmpty());
    EXPECT_EQ(hovered.count(), 3);
}

// The list newest first and live: an add on a series page shows at once; removing the last
// tile leaves an empty grid.
TEST(KidsMyListModel, FollowsTheStoreAndRemovesFromTheMenu)
{
    KidsShellRig rig;
    DubbedWatchlistRepository& store = rig.app->env()->dubbedWatchlist();
    store.add(entry("1"));
    rig.parts.clock.advance(1s);
    KidsMyListModel list;
    QAbstractItemModelTester tester(list.entries());
    list.setEnv(rig.app->env());
    EXPECT_EQ(titlesOf(*list.entries()), std::vector<QString>{"1"});
    rig.parts.clock.advance(1s);
    store.add(entry("2", DubbedKind::movie));
    EXPECT_EQ(titlesOf(*list.entries()), (std::vector<QString>{"2", "1"}));

    QSignalSpy chosen(&list, &KidsMyListModel::chosen);
    list.open(0);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<QVariant>().value<DubbedSeries>(), entry("2", DubbedKind::movie));

    list.remove(1);
    list.remove(0);
    list.remove(0);
    EXPECT_EQ(list.entries()->count(), 0);
    EXPECT_TRUE(store.entries().empty());
}

// The grid's rows: the catalogue list grows by the new ids of each page without a reset; search
// results replace it while the field holds text, and clearing the field brings the list back.
TEST(KidsCatalogueModel, RowsFollowThePagesAndTheSearch)
{
    KidsShellRig rig;
    const auto json = [](std::initializer_list<const char*> ids) {
        std::string out = R"({"items": [)";
        bool first = true;
        for (const char* id : ids) {
            out += std::string(first ? "" : ",") + R"({"slug": "s", "id": ")" + id + R"(", "title": "t)" + id +
                R"(", "kind": "series"})";
            first = false;
        }
        return HttpAnswer::bytes(out + "]}", "application/json");
    };
    rig.service.serve("/dubbed/catalog?cat=cartoon&page=1", json({"a", "b", "a"}));
    rig.service.serve("/dubbed/catalog?cat=cartoon&page=2", json({"b", "c"}));
    rig.service.serve("/dubbed/search", json({"x"}));

    KidsCatalogueModel grid;
    QAbstractItemModelTester tester(grid.items());
    QSignalSpy resets(grid.items(), &QAbstractItemModel::modelReset);
    grid.setEnv(rig.app->env());
    EXPECT_EQ(grid.state(), "empty") << "nothing before the tab is shown";
    grid.start();
    EXPECT_EQ(grid.category(), "cartoon");
    EXPECT_EQ(grid.state(), "loading");
    ASSERT_TRUE(waitUntil([&] { return grid.state() == QLatin1String("list"); }));
    EXPECT_EQ(titlesOf(*grid.items()), (std::vector<QString>{"a", "b"}));
    grid.itemAppeared(1);
    ASSERT_TRUE(waitUntil([&] { return grid.items()->count() == 3; }));
    EXPECT_EQ(titlesOf(*grid.items()), (std::vector<QString>{"a", "b", "c"}));
    EXPECT_EQ(grid.items()->value(2, "posterUrl").toString(), rig.origin() + "/dubbed/img?id=c");

    grid.setQuery(QStringLiteral("توم"));
    EXPECT_TRUE(grid.searchingMode());
    ASSERT_TRUE(waitUntil([&] { return titlesOf(*grid.items()) == std::vector<QString>{"x"}; }));
    grid.setQuery(QString());
    EXPECT_EQ(titlesOf(*grid.items()), (std::vector<QString>{"a", "b", "c"}));
    EXPECT_EQ(resets.count(), 0);
}

} // namespace
} // namespace vezl::test
