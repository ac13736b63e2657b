// detail_open_bench <dir> <runs> <latency-ms>: the program's window on its home page over a
// loopback catalogue whose title pages and pictures answer after the latency. Each run clicks
// a different poster of the trending rail (so nothing is cached) and prints "open: X s" from
// the click to the first frame that shows the page's header with its backdrop painted; then it
// goes back home. At the end it writes the detail request and the backdrop address of the last
// title to <dir>/urls.txt, prints "ready" and keeps serving until stdin closes, so the
// comparison script can time the same answers with curl.
#include "app/App/VezlApp.h"
#include "platform/System/FontRegistry.h"
#include "tests/app/App/TestAppParts.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/EventLoop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "VezlQmlPlugins.h"

namespace {

QQuickItem* named(QQuickItem* root, const QString& name)
{
    if (!root || !root->isVisible()) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = named(child, name)) return found;
    }
    return nullptr;
}

bool wholly(QQuickWindow* window, QQuickItem* item)
{
    return QRectF(0, 0, window->width(), window->height()).contains(item->mapRectToScene(item->boundingRect()));
}

// Turns the wheel sideways over the rail, a notch at a time, until the poster lies wholly in
// the window, as a user reaching further posters does.
bool wheelIntoWindow(QQuickWindow* window, QQuickItem* rail, int index)
{
    static QElapsedTimer since;
    if (!since.isValid()) since.start();
    int step = -120;
    for (int n = 0; n < 40; ++n) {
        QQuickItem* tile = named(rail, "tile_" + QString::number(index));
        if (tile && wholly(window, tile)) return true;
        const qreal before = tile ? tile->mapToScene(QPointF()).x() : 0;
        const QPointF at = rail->mapToScene(QPointF(rail->width() / 2, rail->height() - 20));
        QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(step, 0), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        wheel.setTimestamp(ulong(since.elapsed() + 100000));
        QGuiApplication::sendEvent(window, &wheel);
        QTest::qWait(60);
        QQuickItem* strip = named(rail, "railStrip");
        (void)QTest::qWaitFor([strip] { return !strip || !strip->property("moving").toBool(); }, 3000);
        // The poster did not come nearer the window's middle: the other way round.
        QQuickItem* after = named(rail, "tile_" + QString::number(index));
        if (tile && after == tile && std::abs(tile->mapToScene(QPointF()).x() - window->width() / 2.0) >=
                                         std::abs(before - window->width() / 2.0))
            step = -step;
    }
    return false;
}

bool headerPainted(QQuickItem* root)
{
    QQuickItem* header = named(root, "detailHeader");
    QQuickItem* backdrop = named(header, "detailBackdrop");
    return backdrop && backdrop->property("phase").toInt() == 2; // RemoteImageSurface::Ready
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc < 4) return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int runs = std::atoi(argv[2]);
    const auto latency = std::chrono::milliseconds(std::atoi(argv[3]));
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QQuickStyle::setStyle("Basic");
    const QString family = plat::FontRegistry::registerDirectory(":/fonts");
    if (!family.isEmpty()) QGuiApplication::setFont(QFont(family));

    // Trending films, each with its page and pictures behind the latency; the home page's
    // other rails get empty pages at once.
    vezl::test::TestHttpServer server;
    vezl::test::CatalogueServer catalogue(server);
    std::vector<vezl::test::CatalogueTitle> trending;
    for (int i = 0; i < 20; ++i) trending.push_back({5000 + i, false, "Film " + std::to_string(i + 1)});
    catalogue.trending(trending, {});
    catalogue.servePictures(trending);
    for (const auto& t : trending) {
        auto page = vezl::test::CatalogueDetail::film(t.id, t.name, "tt" + std::to_string(9000000 + t.id));
        page.cast = 8;
        catalogue.detail(page, latency);
        catalogue.servePictures(page, latency);
        // Its related rail: six of the other trending films, whose posters are served too.
        std::vector<vezl::test::CatalogueTitle> related;
        for (int k = 1; k <= 6; ++k) related.push_back(trending[std::size_t((t.id - 5000 + k) % 20)]);
        catalogue.related(t.id, false, std::move(related), latency);
    }

    vezl::test::TestAppParts parts;
    auto storage = parts.storage();
    storage.tmdb.apiBaseUrl = QString::fromStdString(server.url("/3"));
    storage.tmdb.http.cachePolicy = plat::HttpClient::CachePolicy::none;
    vezl::VezlApp::Parts appParts{std::move(storage), {}};
    appParts.clock = &parts.clock;
    appParts.center = &parts.center;
    vezl::VezlApp app(std::move(appParts));

    QQmlApplicationEngine engine;
    vezl::VezlApp::prepareEngine(engine, ":/icons");
    engine.setInitialProperties({{"app", QVariant::fromValue(&app)}});
    engine.load(QUrl("qrc:/qt/qml/Vezl/Main.qml"));
    if (engine.rootObjects().isEmpty()) return 3;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window || !QTest::qWaitForWindowExposed(window)) return 4;
    // Tall enough for the trending rail under the featured title, without scrolling.
    window->resize(window->width(), 1300);
    QTest::qWait(500);
    window->requestActivate();
    app.activateProfile(QStringLiteral("you"));
    QQuickItem* root = window->contentItem();
    if (!vezl::test::waitUntil([&] { return named(named(root, "rail_0"), "tile_0") != nullptr; }, std::chrono::seconds(20)))
        return 5;
    QTest::qWait(1000);

    std::int64_t last = 0;
    for (int run = 0; run <= runs; ++run) { // run 0 warms up
        // A poster not opened before, brought wholly into the window.
        const int index = run;
        QQuickItem* rail = named(root, "rail_0");
        QQuickItem* tile = nullptr;
        if (rail && index < int(trending.size()) && wheelIntoWindow(window, rail, index))
            tile = named(rail, "tile_" + QString::number(index));
        if (!tile) {
            std::fprintf(stderr, "no poster %d in the window\n", run);
            return 6;
        }
        last = trending[std::size_t(index)].id;
        bool shown = false;
        double seconds = 0;
        QElapsedTimer timer;
        const auto swapped = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
            if (shown || !timer.isValid() || !headerPainted(root)) return;
            shown = true;
            seconds = double(timer.nsecsElapsed()) / 1e9;
        });
        const QPoint at = tile->mapToScene(tile->boundingRect().center()).toPoint();
        QTest::mouseMove(window, at);
        QTest::qWait(100);
        timer.start();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        const bool ok = vezl::test::waitUntil([&] { return shown; }, std::chrono::seconds(30));
        QObject::disconnect(swapped);
        if (!ok) return 7;
        if (run > 0) {
            std::printf("open: %.4f s\n", seconds);
            std::fflush(stdout);
        }
        app.nav()->pop();
        if (!vezl::test::waitUntil([&] { return named(root, "detailHeader") == nullptr; }, std::chrono::seconds(10))) return 8;
        QTest::qWait(300);
    }
    QFile file(dir + "/urls.txt");
    file.open(QIODevice::WriteOnly);
    const std::string id = std::to_string(last);
    file.write((server.url("/3/movie/" + id) + "?append_to_response=external_ids,images,credits,translations\n").c_str());
    file.write((server.url("/t/p/w1280/d" + id + ".jpg") + "\n").c_str());
    file.close();
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
