// Opening the live-TV section with its channel list already downloaded: the list (the M3U file
// given) is served on loopback; a first visit to the section downloads, parses and curates it
// into the application's channel repository and builds the section's page once, as an earlier
// visit in the session leaves things; then the page is built RUNS times more, each time anew as
// the shell builds it, and the time from building it until a frame is presented with the first
// rail's tiles on screen is printed ("open: X s" per run).
// Usage: livetv_open_bench LIST.m3u RUNS
#include "app/App/VezlApp.h"
#include "platform/UI/ImageLoader.h"
#include "tests/app/App/TestAppParts.h"
#include "tests/support/TestHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>


#include <cstdio>
#include <functional>

#include "VezlQmlPlugins.h"

namespace {

const char* kPage = R"(import QtQuick
import Vezl.App
import Vezl.LiveTV
LiveTVPage {
    required property VezlApp theApp
    app: theApp
})";

QQuickItem* findNamed(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findNamed(child, name)) return found;
    }
    return nullptr;
}

// The first rail is laid out with at least one tile of its own.
bool firstRailShown(QQuickItem* page)
{
    QQuickItem* rail = findNamed(page, QStringLiteral("rail_0"));
    return rail && findNamed(rail, QStringLiteral("tile_0")) != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc < 3) return 2;
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly)) return 2;
    const int runs = std::atoi(argv[2]);
    vezl::test::TestHttpServer server;
    server.serve("/list.m3u", vezl::test::HttpAnswer::bytes(list.readAll().toStdString(), "audio/x-mpegurl"));

    vezl::test::TestAppParts parts;
    auto app = parts.makeApp();
    app->activateProfile(QStringLiteral("bench"));
    vezl::StreamAddon addon;
    addon.id = QStringLiteral("iptv");
    addon.name = QStringLiteral("iptv");
    addon.url = QString::fromStdString(server.url("/list.m3u"));
    addon.kind = vezl::StreamAddon::Kind::m3u;
    app->env()->prefs().upsertAddon(addon);

    QQmlApplicationEngine engine;
    vezl::VezlApp::prepareEngine(engine, QStringLiteral(":/icons"));
    QTemporaryDir work;
    plat::ImageLoader::Options images;
    images.cacheDirectory = work.filePath(QStringLiteral("images"));
    plat::ImageLoader::attach(engine, images);
    QQuickWindow window;
    window.resize(1280, 800);
    window.setColor(QColor(8, 8, 10));
    window.show();

    QQuickItem* page = nullptr;
    bool waiting = false;
    double shown = -1;
    QElapsedTimer sinceBuilt;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &application, [&] {
        if (waiting && page && firstRailShown(page)) {
            waiting = false;
            shown = double(sinceBuilt.nsecsElapsed()) / 1e9;
        }
    });
    QTimer tick; // keeps frames coming while the rails arrive
    QObject::connect(&tick, &QTimer::timeout, &window, &QQuickWindow::update);
    tick.start(4);

    // Run 0 is the earlier visit, not printed: the list downloaded, parsed and curated into the
    // repository's cache, and the section's page built once.
    for (int run = 0; run <= runs; ++run) {
        sinceBuilt.start();
        QQmlComponent component(&engine);
        component.setData(kPage, QUrl::fromLocalFile(work.filePath(QStringLiteral("page.qml"))));
        page = qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"theApp", QVariant::fromValue(app.get())}}));
        if (!page) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        waiting = true;
        QElapsedTimer limit;
        limit.start();
        while (waiting && limit.elapsed() < 60000) application.processEvents(QEventLoop::AllEvents, 5);
        if (run == 0 && shown < 0) {
            std::fprintf(stderr, "the first visit showed no rail\n");
            return 1;
        }
        if (run > 0) {
            std::printf("open: %.4f s\n", shown);
            std::fflush(stdout);
        }
        delete page;
        page = nullptr;
        application.processEvents();
    }
    return 0;
}
