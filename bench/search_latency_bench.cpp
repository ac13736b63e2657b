// search_latency_bench <dir> <runs> <latency-ms>: the program's window with the search section
// shown, over a loopback catalogue whose search answers after the latency. Each run types a
// query with key events and prints "search: X s" from the last key press to the first frame
// that shows the results; then it writes the catalogue search URL of the last query to
// <dir>/url.txt, prints "ready" and keeps serving until stdin closes, so the comparison script
// can time the same answer with curl.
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

#include <cstdio>
#include <iostream>
#include <string>

#include "VezlQmlPlugins.h"

namespace {

QQuickItem* named(QQuickItem* root, const QString& name)
{
    if (!root) return nullptr;
    if (root->objectName() == name && root->isVisible()) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = named(child, name)) return found;
    }
    return nullptr;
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

    vezl::test::TestHttpServer server;
    vezl::test::CatalogueServer catalogue(server);
    std::vector<vezl::test::CatalogueTitle> titles;
    for (int i = 0; i < 40; ++i) titles.push_back({1000 + i, i % 3 == 0, "Matrix " + std::to_string(i)});
    catalogue.search(titles, latency);
    catalogue.servePictures(titles);

    vezl::test::TestAppParts parts;
    auto storage = parts.storage();
    storage.tmdb.apiBaseUrl = QString::fromStdString(server.url("/3"));
    storage.tmdb.http.cachePolicy = plat::HttpClient::CachePolicy::none;
    storage.tmdbRepository.suggestionBaseUrl = QString::fromStdString(server.url("/sg"));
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
    QTest::qWait(500);
    // The first profile, then the search section.
    window->requestActivate();
    app.activateProfile(QStringLiteral("you"));
    QTest::qWait(300);
    app.nav()->goToSearch();
    QQuickItem* root = window->contentItem();
    if (!vezl::test::waitUntil([&] { return named(root, "searchField") != nullptr; }, std::chrono::seconds(10))) return 5;
    QTest::qWait(500);
    named(root, "searchField")->forceActiveFocus();

    QString last;
    for (int run = 0; run <= runs; ++run) { // run 0 warms up
        last = QStringLiteral("matrix %1").arg(run % 10);
        bool shown = false;
        double seconds = 0;
        QElapsedTimer timer;
        const auto swapped = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
            QQuickItem* grid = named(root, "searchGrid");
            if (shown || !timer.isValid() || !grid || grid->property("count").toInt() == 0) return;
            shown = true;
            seconds = double(timer.nsecsElapsed()) / 1e9;
        });
        for (const QChar c : last) QTest::keyClick(window, c.toLatin1());
        timer.start();
        const bool ok = vezl::test::waitUntil([&] { return shown; }, std::chrono::seconds(30));
        QObject::disconnect(swapped);
        if (!ok) return 6;
        if (run > 0) {
            std::printf("search: %.4f s\n", seconds);
            std::fflush(stdout);
        }
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
        QTest::qWait(200);
    }
    QFile file(dir + "/url.txt");
    file.open(QIODevice::WriteOnly);
    const QString query = QString::fromLatin1(QUrl::toPercentEncoding(last));
    file.write((server.url("/3/search/multi") + "?include_adult=false&language=en-US&page=1&query=" + query.toStdString())
                   .c_str());
    file.close();
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
