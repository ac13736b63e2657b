// A page of 40 posters, each a different 500 x 750 JPEG served on loopback, shown in a grid of
// 152 x 228 cells: "ours" with the application's poster cards (RemoteImage over the image
// loader), "plain" with a QML GridView of Image elements loading the same URLs. Prints the time
// from showing the page until a frame with every poster painted has been presented
// ("first: X s"), then the same for a second showing of the page in the same process
// ("second: X s"). With a cache folder given (ours), a later process finds the pictures on disk.
// Usage: poster_grid_bench ours|plain [CACHE_DIR]
#include "platform/UI/ImageLoader.h"
#include "app/App/VezlApp.h"
#include "tests/support/TestHttpServer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "VezlQmlPlugins.h"

namespace {

constexpr int kPosters = 40;

std::string poster(int n)
{
    QImage image(500, 750, QImage::Format_RGB32);
    QRandomGenerator random(quint32(n + 1));
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 500, 750);
    gradient.setColorAt(0, QColor::fromHsv((n * 37) % 360, 200, 220));
    gradient.setColorAt(1, QColor::fromHsv((n * 37 + 120) % 360, 180, 60));
    painter.fillRect(image.rect(), gradient);
    // Detail a photograph has: many small shapes, so the JPEG is of a realistic size.
    for (int i = 0; i < 900; ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 160, int(random.bounded(256)), 160));
        painter.drawEllipse(QPointF(random.bounded(500.0), random.bounded(750.0)), random.bounded(20.0), random.bounded(20.0));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes.toStdString();
}

const char* kOurs = R"(import QtQuick
import Vezl.UI
Item {
    property var urls: []
    GridView {
        objectName: "grid"
        anchors.fill: parent
        cellWidth: 170
        cellHeight: 246
        cacheBuffer: 0
        model: urls
        delegate: PosterCard { required property string modelData; title: ""; posterUrl: modelData; cardWidth: 152 }
    }
})";

const char* kPlain = R"(import QtQuick
Item {
    property var urls: []
    GridView {
        objectName: "grid"
        anchors.fill: parent
        cellWidth: 170
        cellHeight: 246
        cacheBuffer: 0
        model: urls
        delegate: Image { required property string modelData; width: 152; height: 228; source: modelData; fillMode: Image.PreserveAspectCrop; asynchronous: true }
    }
})";

bool allPainted(QQuickItem* root, bool ours)
{
    int ready = 0;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        const char* type = item->metaObject()->className();
        if (ours && qstrcmp(type, "vezl::RemoteImageSurface") == 0 && item->property("phase").toInt() == 2) ++ready;
        if (!ours && item->inherits("QQuickImage") && item->property("status").toInt() == 1) ++ready;
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    return ready >= kPosters;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    const bool ours = QByteArray(argv[1]) == "ours";
    vezl::test::TestHttpServer server;
    QVariantList urls;
    for (int i = 0; i < kPosters; ++i) {
        const std::string path = "/t/p/w342/poster" + std::to_string(i) + ".jpg";
        // Each answer closes its connection: the plain grid pipelines its requests, and the test
        // server (cpp-httplib 0.11) drops a request that arrives behind another on a kept-alive
        // connection, so the grid would wait out the server's keep-alive time before asking
        // again. Closing costs both grids a loopback connection per poster and no stall.
        server.serve(path, vezl::test::HttpAnswer::bytes(poster(i), "image/jpeg").header("Connection", "close"));
        urls << QString::fromStdString(server.url(path));
    }

    QQmlApplicationEngine engine;
    vezl::VezlApp::prepareEngine(engine, QStringLiteral(":/icons"));
    QTemporaryDir fresh;
    if (ours) {
        plat::ImageLoader::Options options;
        options.cacheDirectory = argc > 2 ? QString::fromLocal8Bit(argv[2]) : fresh.path();
        plat::ImageLoader::attach(engine, options);
    }
    QQuickWindow window;
    window.resize(8 * 170, 5 * 246);
    window.setColor(QColor(8, 8, 10));
    window.show();
    QElapsedTimer sinceShown;
    bool waiting = false;
    QQuickItem* page = nullptr;

    if (!ours) fresh.path(); // only the QML file's place
    auto show = [&] {
        QQmlComponent component(&engine);
        component.setData(ours ? kOurs : kPlain, QUrl::fromLocalFile(fresh.filePath("grid.qml")));
        auto* item = qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"urls", urls}}));
        if (!item) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return false;
        }
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        page = item;
        sinceShown.start();
        waiting = true;
        return true;
    };
    double painted = -1;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &app, [&] {
        if (waiting && page && allPainted(page, ours)) {
            waiting = false;
            painted = double(sinceShown.nsecsElapsed()) / 1e9;
        }
    });
    QTimer tick; // keeps frames coming while pictures arrive
    QObject::connect(&tick, &QTimer::timeout, &window, &QQuickWindow::update);
    tick.start(4);

    for (const char* label : {"first", "second"}) {
        if (!show()) return 1;
        QElapsedTimer limit;
        limit.start();
        while (waiting && limit.elapsed() < 60000) app.processEvents(QEventLoop::AllEvents, 5);
        std::printf("%s: %.4f s\n", label, painted);
        std::fflush(stdout);
        delete page;
        page = nullptr;
        app.processEvents();
    }
    return 0;
}
