// Runs the program's window under a real X server (the test starts it under Xvfb) with the
// catalogue on a loopback server, and drives the categories, My List and search sections with
// real mouse, wheel and key input: paging by scrolling to the end, the chips, the surprise
// button, the My List menu, and typing Latin, Arabic and mixed queries. Screenshots and the
// rectangles the test checks ("geometry.json") go to the folder given as the first argument.
// Exits non-zero on a failed step.
#include "app/App/VezlApp.h"
#include "tests/app/App/TestAppParts.h"
#include "tests/qml/QuickItems.h"
#include "tests/qml/screens/ScreenDriver.h"
#include "tests/support/CatalogueServer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

using vezl::test::CatalogueTitle;

namespace {

std::vector<CatalogueTitle> shelf(std::int64_t first, int count, const std::string& stem, bool series = false)
{
    std::vector<CatalogueTitle> out;
    for (int i = 0; i < count; ++i) out.push_back({first + i, series, stem + " " + std::to_string(i + 1)});
    return out;
}

vezl::WatchlistEntry listed(QString imdb, std::optional<QString> tmdb, QString type, QString poster)
{
    vezl::WatchlistEntry e;
    e.imdbId = std::move(imdb);
    e.tmdbId = std::move(tmdb);
    e.type = std::move(type);
    e.title = QStringLiteral("A title");
    e.poster = std::move(poster);
    return e;
}

int countOf(QQuickItem* view) { return view ? view->property("count").toInt() : -1; }

// Turns the wheel over a grid until its end is shown (or `turns` run out).
void wheelToEnd(QQuickWindow* window, QQuickItem* grid, int turns)
{
    static QElapsedTimer since;
    if (!since.isValid()) since.start();
    for (int n = 0; n < turns && !grid->property("atYEnd").toBool(); ++n) {
        const QPointF at = grid->mapToScene(QPointF(grid->width() / 2, grid->height() / 2));
        QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        wheel.setTimestamp(ulong(since.elapsed() + 100000));
        QGuiApplication::sendEvent(window, &wheel);
        QTest::qWait(40);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    vezl::test::ScreenDriver::prepareApplication();
    vezl::test::ScreenDriver d(out);

    // The catalogue: three pages of popular films (the first slow enough to see the spinner,
    // the next ones slow enough to see the paging spinner), series, anime, and a genre with
    // nothing; any other page is empty (so the surprise's random page falls back to page 1
    // when it draws past page 3).
    using std::chrono::milliseconds;
    vezl::test::TestHttpServer server;
    vezl::test::CatalogueServer catalogue(server);
    const auto page1 = shelf(1, 20, "Film"), page2 = shelf(21, 20, "Film"), page3 = shelf(41, 20, "Film");
    const auto series = shelf(200, 12, "Series", true), anime = shelf(300, 8, "Anime", true);
    catalogue.discover(false, {"with_genres=27"}, {});
    catalogue.discover(false, {"sort_by=popularity.desc", "page=1&"}, page1, milliseconds(900));
    catalogue.discover(false, {"sort_by=popularity.desc", "page=2&"}, page2, milliseconds(700));
    catalogue.discover(false, {"sort_by=popularity.desc", "page=3&"}, page3, milliseconds(4000));
    catalogue.discover(true, {"with_original_language=ja", "page=1&"}, anime);
    catalogue.discover(true, {"sort_by=popularity.desc", "page=1&"}, series);
    // The search shelf: Latin, Arabic and mixed names.
    const std::vector<CatalogueTitle> searchable = {
        {500, false, "The Matrix"}, {501, false, "Matrix Reloaded"}, {502, true, "Dark Matter"},
        {503, false, "الرسالة"},   {504, true, "رسالة Matrix"},    {505, false, "عمر المختار"},
    };
    catalogue.search(searchable);
    auto all = page1;
    for (const auto* more : {&page2, &page3, &series, &anime, &searchable}) all.insert(all.end(), more->begin(), more->end());
    catalogue.servePictures(all);

    vezl::test::TestAppParts parts;
    auto app = parts.makeAppWith([&](vezl::AppEnvironment::Storage& storage) {
        storage.tmdb.apiBaseUrl = QString::fromStdString(server.url("/3"));
        storage.tmdbRepository.suggestionBaseUrl = QString::fromStdString(server.url("/sg"));
    });

    QQmlApplicationEngine engine;
    d.attachImages(engine);
    if (!d.openWindow(engine, *app)) return 3;
    QQuickWindow* window = d.window();
    auto* nav = app->nav();
    auto closePages = [&] {
        nav->setPath({});
        QTest::qWait(300);
    };

    d.pickFirstProfile(*app);

    // --- Categories -------------------------------------------------------------------------
    d.click("tab_categories");
    d.check(d.await("categoriesSpinner"), "a large spinner while the first page loads");
    d.record("categoriesSpinner", "categories.spinner");
    d.shoot("categories-loading.png", 150);
    d.check(d.waitFor([&] { return countOf(d.item("categoriesGrid")) >= 20; }), "page 1 of popular films arrives by itself");
    d.check(d.item("chip_movie")->property("selected").toBool() && d.item("chip_popular")->property("selected").toBool(),
            "films and most popular are chosen");
    d.check(d.await("poster_5"), "the posters are built");
    for (const char* name : {"poster_0", "poster_1", "poster_5", "categoriesGrid", "surpriseButton", "chip_movie",
                             "chip_anime", "genre_-1"}) {
        d.record(name, QString("categories.") + name);
    }
    d.shoot("categories-grid.png", 1200);

    // Paging: the last eight cards of page 1 are already in view (seven columns), so page 2
    // follows by itself; turning the wheel to the end of the grid loads page 3, and then the
    // empty page 4 ends the paging.
    QQuickItem* grid = d.item("categoriesGrid");
    d.check(d.waitFor([&] { return countOf(grid) == 40; }), "page 2 follows while its last cards are in view");
    QTest::qWait(300);
    wheelToEnd(window, grid, 80);
    d.check(d.await("pagingSpinner"), "a small spinner under the grid while the next page loads");
    d.record("pagingSpinner", "categories.pagingSpinner");
    d.record("categoriesGrid", "categories.gridAtEnd");
    d.shoot("categories-paging.png", 100);
    d.check(d.waitFor([&] { return countOf(grid) == 60; }), "scrolling to the end loads page 3");
    QTest::qWait(300);
    wheelToEnd(window, grid, 80);
    QTest::qWait(800);
    // The grid's own requests: popular films and nothing else (the home feed's rails add
    // genres, keywords, providers or dates).
    auto asked = [&](const std::string& piece) {
        const std::string tail = "&sort_by=popularity.desc&vote_count.gte=100";
        int n = 0;
        for (const auto& r : server.requests("/3/discover/movie")) {
            n += r.query.find(piece) != std::string::npos && r.query.size() >= tail.size() &&
                 r.query.compare(r.query.size() - tail.size(), tail.size(), tail) == 0;
        }
        return n;
    };
    const bool onePerPage = asked("page=1&") == 1 && asked("page=2&") == 1 && asked("page=3&") == 1 && asked("page=4&") == 1;
    d.check(onePerPage, "one request per page");
    wheelToEnd(window, grid, 20);
    QTest::qWait(300);
    d.check(countOf(grid) == 60 && asked("page=5&") == 0, "an empty page ends the paging");

    // Chips: series, anime, back to films; a genre without titles shows the empty state.
    d.click("chip_tv");
    d.check(d.waitFor([&] { return countOf(d.item("categoriesGrid")) == 12; }), "series replace the films");
    d.click("chip_anime");
    d.check(d.waitFor([&] { return countOf(d.item("categoriesGrid")) == 8; }), "anime shows Japanese animation");
    d.check(!d.item("chip_tv")->property("selected").toBool() && d.item("chip_anime")->property("selected").toBool(),
            "only the anime chip is selected");
    d.shoot("categories-anime.png", 1000);
    d.click("chip_movie");
    d.check(d.waitFor([&] { return countOf(d.item("categoriesGrid")) == 20; }), "films again, from page 1");
    d.click("genre_27");
    d.check(d.await("categoriesEmpty"), "a genre without titles shows the empty state");
    d.record("categoriesEmpty", "categories.empty");
    d.shoot("categories-empty.png", 400);
    d.click("genre_-1");
    d.check(d.waitFor([&] { return countOf(d.item("categoriesGrid")) == 20; }), "all genres again");

    // Surprise: opens one of the popular films (page 1 when the random page is empty).
    d.click("surpriseButton");
    d.check(d.waitFor([&] { return nav->depth() == 1; }), "the surprise opens a title");
    if (nav->depth() == 1) {
        bool film = false;
        for (std::int64_t id = 1; id <= 60; ++id) film = film || nav->path().back() == vezl::AppRoute::movieDetail(id);
        d.check(film, "a popular film");
    }
    closePages();
    d.click("poster_2");
    d.check(nav->depth() == 1 && nav->path().back() == vezl::AppRoute::movieDetail(3), "a poster opens its film");
    closePages();

    // --- My List ----------------------------------------------------------------------------
    d.click("tab_myList");
    d.check(d.await("myListEmpty"), "an empty list explains itself");
    d.record("myListEmpty", "mylist.empty");
    d.shoot("mylist-empty.png", 400);
    auto& watchlist = app->env()->watchlist();
    const auto poster = [&](std::int64_t id) { return QString::fromStdString(catalogue.posterUrl(id)); };
    // Added from elsewhere (a detail page) while the list is on screen, one minute apart.
    for (const auto& e : {listed("tt0133093", "603", "movie", poster(1)), listed("", "1399", "tv", poster(200)),
                          listed("tt0000001", std::nullopt, "movie", poster(3)), listed("tt0000002", "42", "movie", poster(4))}) {
        parts.clock.advance(std::chrono::minutes(1));
        watchlist.toggle(e);
    }
    d.check(d.waitFor([&] { return countOf(d.item("myListGrid")) == 4; }), "adds from elsewhere show at once");
    d.check(d.await("entry_tt0133093"), "the tiles are built");
    for (const char* name : {"entry_tt0000002", "entry_tt0000001", "entry_tmdb:1399", "entry_tt0133093"}) {
        d.record(name, QString("mylist.") + name);
    }
    d.shoot("mylist-grid.png", 1200);
    // The tile without a TMDB id ignores clicks, and its cell's menu still removes it.
    d.click("entry_tt0000001");
    d.check(nav->depth() == 0, "a tile without a TMDB id opens nothing");
    QQuickItem* idless = d.item("entry_tt0000001");
    const QPoint at = idless->mapToScene(QPointF(idless->width() / 2, 100)).toPoint();
    QTest::mouseMove(window, at);
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, at);
    d.check(d.await("removeFromList"), "the cell's menu opens on a secondary click");
    d.shoot("mylist-menu.png", 300);
    d.click("removeFromList");
    d.check(d.waitFor([&] { return countOf(d.item("myListGrid")) == 3; }), "removed from the list at once");
    d.click("entry_tmdb:1399");
    d.check(nav->depth() == 1 && nav->path().back() == vezl::AppRoute::seriesDetail(1399), "a series tile opens the series");
    closePages();
    for (const QString id : {"tt0000002", "tmdb:1399", "tt0133093"}) {
        QQuickItem* cell = d.item("entry_" + id);
        d.check(cell != nullptr, "the tile is there");
        if (!cell) continue;
        const QPoint p = cell->mapToScene(QPointF(cell->width() / 2, 100)).toPoint();
        QTest::mouseMove(window, p);
        QTest::qWait(300);
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, p);
        d.check(d.await("removeFromList"), "the menu opens");
        d.click("removeFromList");
        d.check(d.waitFor([&] { return d.item("entry_" + id) == nullptr; }), "and removes the tile");
        QTest::qWait(300);
    }
    d.check(d.await("myListEmpty") && watchlist.sortedEntries().empty(), "removing the last tile shows the empty state");

    // --- Search -----------------------------------------------------------------------------
    d.click("tab_search");
    d.check(d.waitFor([&] { return d.hasFocus("searchField"); }), "the field takes the focus");
    d.record("searchFieldBox", "search.field");
    d.shoot("search-prompt.png", 400);
    auto results = [&] { return countOf(d.item("searchGrid")); };
    auto clearField = [&] {
        d.key(Qt::Key_A, Qt::ControlModifier);
        d.key(Qt::Key_Backspace);
        QTest::qWait(200);
    };
    d.type("matrix");
    d.check(d.waitFor([&] { return results() == 3 && d.item("searchSpinner") == nullptr; }), "Latin text finds three titles");
    d.record("searchGrid", "search.grid");
    d.record("result_0", "search.result0");
    d.record("result_1", "search.result1");
    d.shoot("search-latin.png", 1200);
    d.click("resultCard_movie:500");
    d.check(nav->depth() == 1 && nav->path().back() == vezl::AppRoute::movieDetail(500), "a result opens its title");
    d.check(app->env()->prefs().recentSearches() == QStringList{"matrix"}, "the query is recorded");
    closePages();
    d.click("searchField");
    clearField();
    d.type("الرسالة");
    d.check(d.waitFor([&] { return results() == 1; }), "Arabic text finds the Arabic title");
    d.shoot("search-arabic.png", 1000);
    clearField();
    d.type("رسالة Matrix");
    d.check(d.waitFor([&] { return results() == 1 && d.item("resultCard_tv:504") != nullptr; }), "mixed text finds the mixed title");
    d.shoot("search-mixed.png", 1000);
    clearField();
    d.type("zzz");
    d.check(d.waitFor([&] { return d.item("searchEmpty") != nullptr && d.item("searchSpinner") == nullptr; }),
            "a query without titles says so");
    d.record("searchEmptyText", "search.emptyText");
    d.shoot("search-none.png", 400);
    clearField();
    d.check(d.await("recentSearches"), "an empty field lists the recent searches");
    d.shoot("search-recent.png", 400);
    d.click("runRecent");
    d.check(d.waitFor([&] { return results() == 3; }), "a recent search runs again");
    clearField();
    d.click("clearRecent");
    d.check(d.waitFor([&] { return app->env()->prefs().recentSearches().isEmpty() && d.item("searchEmpty") != nullptr; }),
            "clearing the recent searches falls back to the prompt");
    return d.finish();
}
