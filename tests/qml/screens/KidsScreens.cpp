// Runs the program's window under a real X server (the test starts it under Xvfb) with the
// dubbed catalogue, its posters, a dubbed add-on and a film on a loopback server, and drives the
// kids shell with real mouse, wheel and key input: a kids profile picked at the gate, the
// add-on explanation, an add-on enabled while it shows, the grid paged to its end (ids repeated
// within and across pages, posters missing), the search, the category chips, a series page and
// back, My List with its menu, and a film played through the player until its picture moves.
// Screenshots and the rectangles the test checks ("geometry.json") go to the folder given as the
// first argument. Exits non-zero on a failed step.
#include "app/App/VezlApp.h"
#include "app/Screens/Kids/KidsCatalogueModel.h"
#include "tests/app/App/TestAppParts.h"
#include "tests/qml/QuickItems.h"
#include "tests/qml/screens/MediaTrust.h"
#include "tests/qml/screens/ScreenDriver.h"
#include "tests/qml/screens/ScreenPictures.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"


#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWheelEvent>

#include <cstdlib>
#include <string>
#include <vector>

using vezl::test::findItem;
using vezl::test::HttpAnswer;

namespace {

// A catalogue page as the companion service writes it: "id" entries are series, "id!" films.
std::string kidsPage(const std::vector<std::string>& entries)
{
    std::string out = R"({"items": [)";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const bool film = entries[i].back() == '!';
        const std::string id = film ? entries[i].substr(0, entries[i].size() - 1) : entries[i];
        const std::string title = film ? "فيلم " + id : "كرتون " + id;
        out += std::string(i ? "," : "") + R"({"slug": "slug-)" + id + R"(", "id": ")" + id + R"(", "title": ")" +
            title + R"(", "kind": ")" + (film ? "movie" : "series") + "\"}";
    }
    return out + "]}";
}

std::vector<std::string> run(const char* stem, int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(stem + std::to_string(i));
    return out;
}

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

std::size_t requestsFor(const vezl::test::TestHttpServer& server, const char* category, int page)
{
    std::size_t n = 0;
    for (const auto& r : server.requests("/dubbed/catalog")) {
        const QUrlQuery q(QString::fromStdString(r.query));
        n += q.queryItemValue("cat") == category && q.queryItemValue("page") == QString::number(page);
    }
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    // The film's picture is drawn only through the graphics scene graph (Mesa's software OpenGL
    // under Xvfb), not through Qt Quick's software renderer the other screen programs use.
    qunsetenv("QT_QUICK_BACKEND");
    QGuiApplication application(argc, argv);
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    vezl::test::ScreenDriver::prepareApplication();
    vezl::test::ScreenDriver d(out);
    using std::chrono::milliseconds;

    // One https server for all of it: add-ons and their streams are only asked over https.
    QTemporaryDir work;
    vezl::test::TestHttpServer server(vezl::test::serverOn("127.0.0.1", true));
    const QString pemPath = QString::fromStdString(server.certificatePath().string());
    auto ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(pemPath));
    QSslConfiguration::setDefaultConfiguration(ssl);
    d.check(vezl::test::trustForMedia(pemPath, work.path()), "the player trusts the test server");

    // The companion service: cartoons over two pages (an id repeated within the first page, the
    // second repeating ids of the first) and an empty third; films; posters for most ids.
    setenv("VEZL_HLS_WORKER_URL", server.origin().c_str(), 1);
    auto first = run("c", 1, 40);
    first.insert(first.begin() + 5, "c3");
    auto second = run("c", 35, 60);
    server.serve("/dubbed/catalog?cat=cartoon&page=1",
                 HttpAnswer::bytes(kidsPage(first), "application/json").stallBeforeHead(milliseconds(600)));
    server.serve("/dubbed/catalog?cat=cartoon&page=2",
                 HttpAnswer::bytes(kidsPage(second), "application/json").stallBeforeHead(milliseconds(3000)));
    server.serve("/dubbed/catalog?cat=cartoon&page=3", HttpAnswer::bytes(kidsPage({}), "application/json"));
    server.serve("/dubbed/catalog?cat=movies&page=1",
                 HttpAnswer::bytes(kidsPage({"f1!", "f2!", "s9", "f3!"}), "application/json"));
    server.serve("/dubbed/catalog?cat=movies&page=2", HttpAnswer::bytes(kidsPage({}), "application/json"));
    server.handle("/dubbed/search", [](const vezl::test::HttpRequestRecord& r) {
        const QString q = QUrlQuery(QString::fromStdString(r.query)).queryItemValue("q", QUrl::FullyDecoded);
        // "كرتون 1" finds the ids that begin with 1; anything else finds nothing.
        return HttpAnswer::bytes(kidsPage(q == QStringLiteral("كرتون 1")
                                              ? std::vector<std::string>{"c1", "c10", "c11", "c12"}
                                              : std::vector<std::string>{}),
                                 "application/json");
    });
    server.handle("/dubbed/img", [](const vezl::test::HttpRequestRecord& r) {
        const QString id = QUrlQuery(QString::fromStdString(r.query)).queryItemValue("id");
        // Every fourth cartoon has no poster.
        if (id.startsWith('c') && id.mid(1).toInt() % 4 == 0) return HttpAnswer::status(404);
        const std::uint32_t colours[] = {0xc0392b, 0x2e86c1, 0x27ae60, 0xf1c40f, 0x8e44ad};
        return HttpAnswer::bytes(vezl::test::solidJpeg(300, 420, colours[qHash(id) % 5]), "image/jpeg");
    });
    std::string episodes = R"({"episodes": [)";
    for (int i = 1; i <= 12; ++i)
        episodes += (i > 1 ? "," : "") + std::string(R"({"number": )") + std::to_string(i) + R"(, "ep": ")" +
            std::to_string(i) + "\"}";
    server.serve("/dubbed/episodes", HttpAnswer::bytes(episodes + "]}", "application/json"));
    // The dubbed add-on: the film's stream is a real MP4 on the same server.
    server.serve("/toons/manifest.json",
                 HttpAnswer::bytes(R"({"id": "toons", "name": "Toons", "version": "1.0.0",
        "resources": ["stream"], "types": ["movie", "series"], "idPrefixes": ["atoons"]})",
                                   "application/json"));
    server.serve("/toons/stream/movie/atoons:slug-f1:f1.json",
                 HttpAnswer::bytes(R"({"streams": [{"name": "Toons", "title": "فيلم", "url": ")" +
                                       server.url("/media/film.mp4") + R"("}]})",
                                   "application/json"));
    server.serve("/media/film.mp4", HttpAnswer::fromFile(vezl::test::mediaFixture("h264-aac-10s.mp4"), "video/mp4"));

    vezl::test::TestAppParts parts;
    auto app = parts.makeApp();
    QQmlApplicationEngine engine;
    d.attachImages(engine, QSslCertificate::fromPath(pemPath));
    if (!d.openWindow(engine, *app)) return 3;
    QQuickWindow* window = d.window();

    // The gate: the kids profile opens the kids shell, never the adult one.
    d.click("profile_kids");
    d.check(d.await("kidsShell"), "the kids profile opens the kids shell");
    d.check(app->profileIsKids() && d.item("shell") == nullptr, "the adult shell is not built");

    // No dubbed add-on: both tabs explain why.
    d.check(d.await("kidsAddonNeeded"), "without a dubbed add-on the shell explains why");
    d.record("kidsAddonNeeded", "addon.view");
    d.record("kidsAddonSwitch", "addon.button");
    d.record("kidsTab_browse", "bar.tabBrowse");
    d.record("kidsTab_myList", "bar.tabMyList");
    d.record("kidsBadge", "bar.badge");
    d.record("profileChip", "bar.chip");
    d.record("profileAvatar", "bar.chipAvatar");
    d.record("profileSymbol", "bar.chipSymbol");
    d.record("profileName", "bar.chipName");
    d.record("profileChevron", "bar.chipChevron");
    d.shoot("kids-addon-needed.png", 300);
    d.click("kidsTab_myList");
    d.check(d.shows("kidsAddonNeeded") && !d.shows("kidsMyList"), "the My List tab explains it too");
    d.click("kidsTab_browse");

    // The add-on enabled while the explanation shows: the catalogue comes, page 1 of cartoons,
    // the repeated id once.
    vezl::StreamAddon addon;
    addon.id = QStringLiteral("toons");
    addon.name = QStringLiteral("Toons");
    addon.url = QString::fromStdString(server.url("/toons/manifest.json"));
    addon.idPrefixes = QStringList{QStringLiteral("atoons")};
    app->env()->prefs().upsertAddon(addon);
    d.check(d.await("kidsSpinner"), "the spinner shows while page 1 loads");
    d.check(d.await("kidsTile_0"), "the first page arrives");
    auto* catalogue = qobject_cast<vezl::KidsCatalogueModel*>(window->findChild<QObject*>("kidsCatalogueModel"));
    d.check(catalogue != nullptr, "the catalogue model is there");
    if (!catalogue) return d.finish();
    d.check(catalogue->items()->count() == 40, "page 1 shows its 40 ids once each");
    d.check(d.item("kidsChip_cartoon")->property("selected").toBool(), "the cartoon chip is current");
    QTest::qWait(1500); // the posters arrive
    d.record("kidsChip_cartoon", "browse.chipCartoon");
    d.record("kidsChip_movies", "browse.chipMovies");
    d.record("kidsSearchBox", "browse.search");
    d.record("kidsTile_0", "browse.tile0");
    d.record("kidsTile_1", "browse.tile1");
    d.record("kidsTile_3", "browse.tileNoPoster");
    d.shoot("kids-catalogue.png", 300);

    // The tabs: the selected one in the ink colour over the red underline, the other muted until
    // the pointer is over it.
    QQuickItem* topBar = d.item("kidsTopBar");
    const QPoint away = topBar ? topBar->mapToScene(QPointF(8, topBar->height() / 2)).toPoint() : QPoint(8, 40);
    const auto hoverTab = [&](const char* name) {
        QQuickItem* t = d.item(name);
        if (t) QTest::mouseMove(window, t->mapToScene(QPointF(t->width() / 2, t->height() / 2)).toPoint());
        d.check(t && d.waitFor([&] { return t->property("hovered").toBool(); }, 3000), "the pointer rests on the tab");
    };
    QTest::mouseMove(window, away);
    d.record("kidsTab_browse", "tabs.browse");
    d.record("kidsTab_myList", "tabs.myList");
    d.shoot("kids-tabs-browse.png", 600);
    hoverTab("kidsTab_myList");
    d.shoot("kids-tabs-browse-hover.png", 600);
    QTest::mouseMove(window, away);

    // Paging: the wheel to the end asks for page 2 once; its repeats are dropped; the empty
    // page 3 ends the paging.
    QQuickItem* grid = d.item("kidsGrid");
    wheelToEnd(window, grid, 60);
    d.check(d.waitFor([&] { return d.shows("kidsPagingSpinner"); }, 5000), "the paging spinner shows under the grid");
    // A search while the page is on its way: the results, and the spinner under them until the
    // page arrives.
    d.click("kidsSearchField");
    d.type(QStringLiteral("كرتون 1"));
    d.check(d.waitFor([&] { return catalogue->items()->count() == 4; }, 2500),
            "the search shows its results meanwhile");
    d.check(catalogue->loading() && d.shows("kidsPagingSpinner"), "the paging spinner stays under the search results");
    d.shoot("kids-search-paging.png", 100);
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.key(Qt::Key_Backspace);
    const std::size_t searchesBefore = server.requests("/dubbed/search").size();
    d.check(d.waitFor([&] { return catalogue->items()->count() == 60; }, 10000), "page 2 adds only its new ids");
    QTest::qWait(300);
    wheelToEnd(window, grid, 60);
    d.check(d.waitFor([&] { return requestsFor(server, "cartoon", 3) == 1; }, 5000), "page 3 is asked for");
    QTest::qWait(500);
    wheelToEnd(window, grid, 20);
    QTest::qWait(500);
    d.check(requestsFor(server, "cartoon", 2) == 1 && requestsFor(server, "cartoon", 4) == 0,
            "each page is asked for once and nothing past the empty one");
    d.check(catalogue->items()->count() == 60, "the list holds 60 ids");

    // Search: one letter asks nothing and shows nothing; a query shows its results; cleared,
    // the list comes back at once.
    d.click("kidsSearchField");
    d.type(QStringLiteral("ك"));
    QTest::qWait(600);
    d.check(server.requests("/dubbed/search").size() == searchesBefore, "one letter sends no search");
    d.check(d.shows("kidsEmpty"), "one letter shows the empty state");
    d.shoot("kids-empty.png", 200);
    d.type(QStringLiteral("رتون 1"));
    d.check(d.waitFor([&] { return catalogue->items()->count() == 4 && !catalogue->loading(); }, 5000),
            "the query shows its four results");
    d.check(server.requests("/dubbed/search").size() == searchesBefore + 1, "typing within the pause sends one search");
    QTest::qWait(1000);
    d.shoot("kids-search.png", 300);
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.key(Qt::Key_Backspace);
    d.check(d.waitFor([&] { return catalogue->items()->count() == 60; }, 2000),
            "clearing the field shows the list again");

    // The films chip: page 1 of films; the current chip again does nothing.
    d.click("kidsChip_movies");
    d.check(d.waitFor([&] { return catalogue->items()->count() == 4 && catalogue->category() == "movies"; }, 5000),
            "the films chip shows page 1 of films");
    d.click("kidsChip_movies");
    QTest::qWait(400);
    d.check(requestsFor(server, "movies", 1) == 1, "the current chip asks nothing again");
    d.check(d.item("kidsChip_movies")->property("selected").toBool(), "the films chip is current");

    // A series opens its page with the back button; back returns to the same grid.
    d.click("kidsTile_2");
    d.check(d.await("dubbedDetailPage"), "a series opens its page");
    d.check(app->playbackId().isEmpty(), "a series does not play");
    d.check(d.await("dubbedEpisode_11"), "its twelve episodes show");
    d.click("dubbedListButton");
    QTest::qWait(1200);
    d.record("kidsBackButton", "series.back");
    d.record("kidsTab_browse", "series.tabBrowse");
    d.record("dubbedPoster", "series.poster");
    d.record("dubbedTitle", "series.title");
    d.record("dubbedEpisode_0", "series.episode0");
    d.record("dubbedEpisode_1", "series.episode1");
    d.shoot("kids-series.png", 300);
    // An episode plays through the same player, over the shell and its page.
    d.click("dubbedEpisode_4");
    d.check(d.waitFor([&] { return app->playbackId().startsWith("dubbed:"); }, 3000), "an episode plays");
    d.check(app->playback() && app->playback()->dubbed() && app->playback()->dubbed()->episodeNumber == 5,
            "the fifth episode's route");
    QTest::qWait(500);
    d.key(Qt::Key_Escape);
    d.check(d.waitFor([&] { return app->playbackId().isEmpty(); }, 5000), "Escape closes the player");
    d.check(d.await("dubbedDetailPage"), "the series page is still there");
    d.click("kidsBackButton");
    d.check(d.waitFor([&] { return d.item("dubbedDetailPage") == nullptr; }, 3000), "back closes the series page");
    d.check(d.shows("kidsTile_0") && catalogue->items()->count() == 4 && catalogue->category() == "movies",
            "back finds the grid as it was");

    // My List: the series added on its page; its menu takes it off.
    d.click("kidsTab_myList");
    d.check(d.await("kidsListTile_0"), "My List shows the added series");
    QTest::qWait(1000);
    hoverTab("kidsTab_browse");
    d.shoot("kids-tabs-mylist-hover.png", 600);
    QTest::mouseMove(window, away);
    d.shoot("kids-tabs-mylist.png", 600);
    d.record("kidsListTile_0", "list.tile0");
    d.shoot("kids-mylist.png", 300);
    QQuickItem* listed = d.item("kidsListTile_0");
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, listed->mapToScene(QPointF(70, 100)).toPoint());
    d.check(d.await("kidsListRemove"), "the tile's menu opens on a secondary click");
    d.click("kidsListRemove");
    d.check(d.await("kidsListEmpty"), "removing the last entry shows the empty list");
    d.shoot("kids-mylist-empty.png", 300);

    // Back on the browse tab the catalogue starts over: cartoons, page 1, an empty field.
    d.click("kidsTab_browse");
    d.check(d.await("kidsTile_0"), "the browse tab comes back");
    catalogue = qobject_cast<vezl::KidsCatalogueModel*>(window->findChild<QObject*>("kidsCatalogueModel"));
    d.check(catalogue && catalogue->category() == "cartoon" && catalogue->query().isEmpty(),
            "it starts over on cartoons");

    // A film plays at once through the player, and its picture moves.
    d.click("kidsChip_movies");
    d.check(d.waitFor([&] { return catalogue->items()->count() == 4; }, 5000), "the films are back");
    d.click("kidsTile_0");
    d.check(d.waitFor([&] { return app->playbackId().startsWith("dubbed:"); }, 3000), "the film plays at once");
    d.check(d.item("dubbedDetailPage") == nullptr, "a film pushes no page");
    QObject* player = nullptr;
    d.waitFor([&] { return (player = window->findChild<QObject*>("playerModel")) != nullptr; }, 10000);
    d.check(player != nullptr, "the player model is there");
    if (!player) return d.finish();
    d.check(
        d.waitFor(
            [&] { return player->property("everPlayed").toBool() && player->property("position").toDouble() > 0.5; },
            40000),
        "the film plays");
    QQuickItem* video = d.item("playerVideo");
    const QRect area = video ? video->mapRectToScene(QRectF(0, 0, video->width(), video->height())).toAlignedRect()
                             : QRect(0, 0, window->width(), window->height());
    const QImage a = window->grabWindow();
    QTest::qWait(1200);
    const QImage b = window->grabWindow();
    const double share = vezl::test::changedShare(a, b, area);
    std::fprintf(stderr, "the film's picture: %.3f changed\n", share);
    d.check(share > 0.02, "the film's picture advances");
    d.shoot("kids-film-playing.png", 100);
    d.key(Qt::Key_Escape);
    d.check(d.waitFor([&] { return app->playbackId().isEmpty(); }, 5000), "Escape closes the player");
    d.check(d.shows("kidsShell"), "the kids shell is under it");

    // The profile chip leads back to the gate.
    d.click("profileChip");
    d.check(d.await("profilePicker"), "the profile chip leads back to the gate");
    return d.finish();
}
