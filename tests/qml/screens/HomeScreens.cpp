// Runs the program's window under a real X server (the test starts it under Xvfb) with the
// catalogue on a loopback server, drives the home page with real mouse and key input, and saves
// screenshots of the loading state, the full page and a hovered card into the folder given as
// the first argument, with the rectangles the test checks ("geometry.json"). Exits non-zero on
// a failed step.
#include "app/App/VezlApp.h"
#include "app/Screens/Home/HomeScreenModel.h"
#include "tests/app/App/TestAppParts.h"
#include "tests/qml/QuickItems.h"
#include "tests/qml/screens/ScreenDriver.h"
#include "tests/support/CatalogueServer.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <limits>

using vezl::test::CatalogueTitle;
using vezl::test::findItem;

namespace {

std::vector<CatalogueTitle> titles(std::int64_t first, int count, const std::string& stem, bool series = false)
{
    std::vector<CatalogueTitle> out;
    for (int i = 0; i < count; ++i) out.push_back({first + i, series, stem + " " + std::to_string(i + 1)});
    return out;
}

vezl::ProgressEntry entry(QString imdb, QString tmdb, QString type, QString title, double progress, double duration,
                          std::int64_t at, QString background, std::optional<std::int64_t> season = {},
                          std::optional<std::int64_t> episode = {})
{
    vezl::ProgressEntry e;
    e.imdbId = std::move(imdb);
    e.tmdbId = std::move(tmdb);
    e.type = std::move(type);
    e.title = std::move(title);
    e.progress = progress;
    e.duration = duration;
    e.updatedAt = at;
    e.background = std::move(background);
    e.season = season;
    e.episode = episode;
    return e;
}

struct Geometry {
    QJsonObject rects;
    void put(const QString& key, QQuickItem* i)
    {
        if (!i) return;
        const QRectF r = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
        rects.insert(key, QJsonObject{{"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}});
    }
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    vezl::test::ScreenDriver::prepareApplication();
    vezl::test::ScreenDriver d(out);

    // The catalogue: trending (the hero and the ranked rail) a little slow, so the loading state
    // can be seen, and three recipe rails.
    vezl::test::TestHttpServer server;
    vezl::test::CatalogueServer catalogue(server);
    auto trending = titles(1, 12, "Trending");
    catalogue.trending(trending, {{1, "قصة عربية عن <b>الصحراء</b>"}, {2, "قصة ثانية"}}, std::chrono::milliseconds(1500));
    auto all = trending;
    std::vector<std::vector<CatalogueTitle>> recipeTitles;
    for (int r = 0; r < 3; ++r) {
        recipeTitles.push_back(titles(100 + 20 * r, 10, "Recipe" + std::to_string(r)));
        catalogue.discover(false, {"with_keywords=" + std::to_string(900 + r)}, recipeTitles.back());
        all.insert(all.end(), recipeTitles.back().begin(), recipeTitles.back().end());
    }
    // The recipe rails the rotation draws get the first recipe page; de-duplication leaves it
    // to the first of them (and the provider rails, which do not de-duplicate).
    catalogue.discoverDefaultPage(recipeTitles[0]);
    catalogue.servePictures(all);
    server.serve("/still/a.jpg", vezl::test::HttpAnswer::bytes(vezl::test::solidJpeg(640, 360, 0x3050c0), "image/jpeg"));

    vezl::test::TestAppParts parts;
    auto app = parts.makeAppWith(
        [&](vezl::AppEnvironment::Storage& storage) { storage.tmdb.apiBaseUrl = QString::fromStdString(server.url("/3")); });

    QQmlApplicationEngine engine;
    d.attachImages(engine);
    if (!d.openWindow(engine, *app)) return 3;
    QQuickWindow* window = d.window();
    QObject* shellModel = window->findChild<QObject*>(QString(), Qt::FindChildrenRecursively);
    Q_UNUSED(shellModel);

    // Fixed recipes, so the page is the same on every run: the shell's feed takes its plans
    // from the rotation it was built with; they are given before the profile is picked.
    // (The rotation draws from the real recipe pool: the server answers those with empty pages.)

    d.pickFirstProfile(*app);

    // Two unfinished titles: an episode half watched and a film whose position is not finite.
    const QString still = QString::fromStdString(server.url("/still/a.jpg"));
    std::map<QString, vezl::ProgressEntry> watched;
    auto add = [&](vezl::ProgressEntry e) { watched[vezl::progressKey(e.imdbId, e.tmdbId, e.season, e.episode)] = e; };
    add(entry("tt0944947", "1399", "tv", "صراع العروش", 1800, 3600, 2000, still, 1, 3));
    add(entry("", "603", "movie", "The Matrix", std::numeric_limits<double>::infinity(), 8160, 1000, still));
    app->env()->progress().setEntries(watched);

    // Loading: the spinner, no rail yet.
    d.check(d.await("feedSpinner"), "the spinner shows while the feed loads");
    d.record("feedSpinner", "spinner");
    d.shoot("home-loading.png", 200);

    d.check(d.waitFor([&] { return d.item("rail_0") != nullptr && d.item("feedSpinner") == nullptr; }, 30000),
            "the rails arrive and the spinner goes");
    QObject* screenObject = window->findChild<QObject*>("homeScreenModel");
    auto* screen = qobject_cast<vezl::HomeScreenModel*>(screenObject);
    d.check(screen != nullptr, "the home screen model is there");
    if (!screen) return d.finish();
    d.check(d.waitFor([&] { return screen->heroCount() == 5; }), "five featured titles");

    // The whole page in one picture: a window tall enough for the hero, continue watching and
    // the first rails, once the page has settled at its top with everything in it.
    const QSize usual = window->size();
    window->resize(usual.width(), 1480);
    QQuickItem* homeList = d.item("homeList");
    d.check(d.waitFor([&] {
        QQuickItem* cards = d.item("continueCard_1");
        QQuickItem* rail = d.item("rail_1");
        return cards && rail && !homeList->property("moving").toBool() &&
               std::abs(homeList->property("contentY").toDouble() - homeList->property("originY").toDouble()) < 0.5 &&
               rail->mapToScene(QPointF(0, rail->height())).y() < window->height();
    }), "the page settles at its top with the first rails in the window");
    QTest::qWait(300);

    Geometry g;
    QQuickItem* ranked = d.item("rail_0");
    QQuickItem* rankedStrip = findItem(ranked, "railStrip");
    g.put("rank.tile0", findItem(rankedStrip, "tile_0"));
    g.put("rank.tile1", findItem(rankedStrip, "tile_1"));
    g.put("rank.number0", findItem(findItem(rankedStrip, "tile_0"), "rankNumber"));
    g.put("rank.poster0", findItem(findItem(rankedStrip, "tile_0"), "rankPoster"));
    g.put("hero", d.item("hero"));
    g.put("hero.title", d.item("heroTitle"));
    g.put("hero.overview", d.item("heroOverview"));
    g.put("hero.details", d.item("heroDetails"));
    g.put("hero.rating", d.item("heroRating"));
    g.put("hero.year", d.item("heroYear"));
    g.put("hero.indicator0", d.item("heroIndicator_0"));
    g.put("hero.indicator1", d.item("heroIndicator_1"));
    g.put("continue.card0", d.item("continueCard_0"));
    g.put("continue.card1", d.item("continueCard_1"));
    g.put("continue.bar0", findItem(d.item("continueCard_0"), "progressBar"));
    g.put("continue.fill0", findItem(d.item("continueCard_0"), "progressFill"));
    g.put("continue.fill1", findItem(d.item("continueCard_1"), "progressFill"));
    d.shoot("home-full.png", 1500);
    window->resize(usual);
    QTest::qWait(300);

    // The hero: a click on the second indicator shows the second title at once.
    d.click("heroIndicator_1");
    d.check(screen->heroIndex() == 1, "a click on an indicator shows its title");
    // Rotation, with shorter waits: it holds while the pointer rests on the hero and moves on
    // soon after it leaves.
    screen->setTimings({std::chrono::milliseconds(800), std::chrono::milliseconds(200)});
    QQuickItem* hero = d.item("hero");
    QTest::mouseMove(window, hero->mapToScene(QPointF(hero->width() / 2, 80)).toPoint());
    QTest::qWait(2000);
    d.check(screen->heroIndex() == 1, "the hero holds while the pointer rests on it");
    QTest::mouseMove(window, QPoint(5, window->height() - 5));
    d.check(d.waitFor([&] { return screen->heroIndex() == 0; }, 3000), "the hero moves on (wrapping) once the pointer leaves");
    screen->setTimings({std::chrono::hours(1), std::chrono::seconds(1)});

    // Hover a poster of the first recipe rail: it grows and glows red.
    QQuickItem* recipeStrip = findItem(d.item("rail_1"), "railStrip");
    QQuickItem* card = findItem(recipeStrip, "tile_0");
    d.check(card != nullptr, "the first recipe rail has cards");
    if (card) {
        // The rail lies below the fold: the wheel brings it up first, as a user would.
        d.check(d.scrollIntoView(card), "the wheel brings the first recipe rail into view");
        const QPoint centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
        QTest::mouseMove(window, centre);
        d.check(d.waitFor([&] { return card->property("hovered").toBool(); }, 3000), "the card is hovered");
        QTest::qWait(900);
        g.put("hover.card", card);
        g.put("hover.face", card->property("contentItem").value<QQuickItem*>());
        d.shoot("home-hover.png", 200);
        // A click on the tile reaches the shell's detail route.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
        // The rail is one of the rotation's recipes, of films or of series: either way, the
        // page of the first title.
        d.check(app->nav()->depth() == 1 && app->nav()->path().back().detailTmdbId() == 100,
                "a click on a poster opens its page");
        app->nav()->setPath({});
        QTest::qWait(300);
    }

    // The continue-watching card's menu: go to the title, then remove the series.
    QQuickItem* first = d.item("continueCard_0");
    if (first) {
        d.check(d.scrollIntoView(first), "the wheel brings continue watching back into view");
        const QPoint at = first->mapToScene(QPointF(first->width() / 2, 60)).toPoint();
        QTest::mouseMove(window, at);
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, at);
        d.check(d.await("goToTitle"), "the card's menu opens on a secondary click");
        d.check(app->nav()->depth() == 0, "the secondary click opens nothing but the menu");
        if (QQuickItem* firstItem = d.item("goToTitle")) {
            const QRectF r = firstItem->mapRectToScene(QRectF(0, 0, firstItem->width(), firstItem->height()));
            d.check(std::abs(r.top() - at.y()) < 30 && std::min(std::abs(r.left() - at.x()), std::abs(r.right() - at.x())) < 30,
                    "the menu opens at the pointer");
        }
        d.record("continueMenu", "menu");
        d.shoot("home-menu.png", 300);
        d.click("goToTitle");
        d.check(app->nav()->depth() == 1 && app->nav()->path().back() == vezl::AppRoute::seriesDetail(1399),
                "go to title opens the series page");
        app->nav()->setPath({});
        QTest::qWait(300);
        first = d.item("continueCard_0");
        const QPoint again = first->mapToScene(QPointF(first->width() / 2, 60)).toPoint();
        QTest::mouseMove(window, again);
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, again);
        d.check(d.await("removeFromRail"), "the menu opens again");
        d.click("removeFromRail");
        d.check(!app->env()->progress().hasShowProgress("tt0944947", 1399), "the series' progress is gone");
        d.check(d.waitFor([&] { return screen->continueWatching()->count() == 1; }), "one card is left");
    }

    // Keyboard: Tab passes the hero's button and indicators and the continue-watching row on
    // its way to the ranked rail, each brought into view; Left moves to the second tile
    // (reading order), Return opens it.
    window->requestActivate();
    QStringList visited;
    bool reached = false;
    bool inView = true;
    QQuickItem* list = d.item("homeList");
    for (int i = 0; i < 40 && !reached; ++i) {
        d.key(Qt::Key_Tab);
        QQuickItem* focused = window->activeFocusItem();
        if (focused) {
            visited << focused->objectName();
            QTest::qWait(250);
            const QRectF r = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
            const QRectF area = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            if (list->isAncestorOf(focused) && !area.intersects(r)) inView = false;
        }
        QQuickItem* strip = findItem(d.item("rail_0"), "railStrip");
        reached = strip && strip->hasActiveFocus();
    }
    d.check(reached, "Tab reaches the ranked rail");
    d.check(visited.contains("heroDetails") && visited.contains("heroIndicator_0") && visited.contains("continueStrip"),
            "Tab passes the hero's button, its indicators and continue watching");
    d.check(inView, "what Tab reaches is in view");
    d.key(Qt::Key_Left);
    d.key(Qt::Key_Return);
    d.check(app->nav()->depth() == 1 && app->nav()->path().back().detailTmdbId() == 2,
            "Left then Return opens the second ranked title");
    app->nav()->setPath({});
    QTest::qWait(300);

    QFile file(out + "/home-geometry.json");
    d.check(file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(g.rects).toJson()) > 0, "geometry written");
    return d.finish();
}
