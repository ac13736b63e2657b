// Runs the program's window under a real X server (the test starts it under Xvfb) with a channel
// list of a few thousand entries on a loopback https server, three of them live HLS streams that
// ffmpeg produces while the program runs (the third AES-128 encrypted). Drives the live-TV
// section with real mouse and key input: the request for a list, a list enabled while that
// request is on screen, the rails, a hovered tile, a favourite marked from the tile's menu, a
// channel search, playing a result, zapping up and down from the player. Saves screenshots and
// the rectangles the test checks ("livetv-geometry.json") into the folder given as the first
// argument. Exits non-zero on a failed step.
#include "app/App/VezlApp.h"
#include "app/Screens/LiveTV/LiveTVScreenModel.h"
#include "tests/app/App/TestAppParts.h"
#include "tests/qml/QuickItems.h"
#include "tests/qml/screens/MediaTrust.h"
#include "tests/qml/screens/ScreenDriver.h"
#include "tests/qml/screens/ScreenPictures.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/LiveHlsEncoder.h"
#include "tests/support/TestHttpServer.h"


#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <sstream>

using vezl::test::findItem;
using vezl::test::HttpAnswer;
using vezl::test::LiveHlsEncoder;

namespace {

constexpr int kChannels = 3000;
const char* const kLiveNames[] = {"Live Falcon", "Live Gazelle", "Live Oryx"};

// A provider's list: Arabic and English channels in several groups, logos for some (one of
// them broken), and the three live channels among the news.
std::string channelList(const vezl::test::TestHttpServer& server)
{
    const char* groups[] = {"News", "Sports", "Movies", "Kids", "Entertainment", "Music", "Documentary"};
    const char* countries[] = {"ae", "sa", "eg", "qa", "us", "gb"};
    std::ostringstream out;
    out << "#EXTM3U\n";
    for (int i = 0; i < kChannels; ++i) {
        out << "#EXTINF:-1 tvg-id=\"Ch" << i << "." << countries[i % 6] << "\"";
        if (i % 7 == 0 && i < 200) out << " tvg-logo=\"" << server.url("/logo/" + std::to_string(i % 4) + ".jpg") << "\"";
        if (i == 14) out << " tvg-logo=\"" << server.url("/logo/broken.jpg") << "\"";
        out << " group-title=\"" << groups[i % 7] << "\",Channel " << i << "\n";
        out << server.url("/stream/" + std::to_string(i) + ".m3u8") << "\n";
        if (i == 21) {
            for (int k = 0; k < 3; ++k) {
                out << "#EXTINF:-1 tvg-id=\"Live" << k << ".ae\" tvg-logo=\"" << server.url("/logo/" + std::to_string(k) + ".jpg")
                    << "\" group-title=\"News\"," << kLiveNames[k] << "\n";
                out << server.url("/live/" + std::to_string(k) + "/index.m3u8") << "\n";
            }
        }
    }
    return out.str();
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
    // The video output draws its frames only through the graphics scene graph (Mesa's software
    // OpenGL under Xvfb), not through Qt Quick's software renderer the other screen programs use.
    qunsetenv("QT_QUICK_BACKEND");
    QGuiApplication application(argc, argv);
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    vezl::test::ScreenDriver::prepareApplication();
    vezl::test::ScreenDriver d(out);
    QTemporaryDir work;

    vezl::test::TestHttpServer server(vezl::test::serverOn("127.0.0.1", true));
    const QString pemPath = QString::fromStdString(server.certificatePath().string());
    d.check(vezl::test::trustForMedia(pemPath, work.path()), "the media clients trust the test server");

    // The three live streams, encoding in real time from now on.
    std::vector<std::unique_ptr<LiveHlsEncoder>> live;
    for (int k = 0; k < 3; ++k) {
        LiveHlsEncoder::Options options;
        options.hue = 120 * k;
        options.encrypted = k == 2;
        const std::filesystem::path folder = std::filesystem::path(work.path().toStdString()) / ("live" + std::to_string(k));
        live.push_back(std::make_unique<LiveHlsEncoder>(folder, options));
        server.serveFolder("/live/" + std::to_string(k) + "/", folder);
    }
    const std::uint32_t colours[] = {0xc0392b, 0x2e86c1, 0x27ae60, 0xf1c40f};
    for (int k = 0; k < 4; ++k) {
        server.serve("/logo/" + std::to_string(k) + ".jpg",
                     HttpAnswer::bytes(vezl::test::solidJpeg(160, 90, colours[k]), "image/jpeg"));
    }
    server.serve("/list.m3u", HttpAnswer::bytes(channelList(server), "audio/x-mpegurl"));

    vezl::test::TestAppParts parts;
    auto app = parts.makeAppWith([&](vezl::AppEnvironment::Storage& storage) {
        std::ifstream pem(server.certificatePath());
        storage.iptv.transfer.extraCaPem.assign(std::istreambuf_iterator<char>(pem), std::istreambuf_iterator<char>());
    });

    QQmlApplicationEngine engine;
    d.attachImages(engine, QSslCertificate::fromPath(pemPath));
    if (!d.openWindow(engine, *app)) return 3;
    QQuickWindow* window = d.window();

    d.pickFirstProfile(*app);

    // No channel list yet: the section asks for one.
    d.click("tab_liveTV");
    d.check(d.await("addonNeeded"), "without a channel list the section asks for one");
    d.record("addonNeeded", "addonNeeded");
    d.shoot("livetv-addon-needed.png", 300);

    // A list enabled while that request is up (as the synchronised add-on list does): the rails
    // come without leaving the section.
    for (auto& stream : live) d.check(stream->waitForSegments(3), "ffmpeg keeps a live window");
    vezl::StreamAddon addon;
    addon.id = QStringLiteral("iptv");
    addon.name = QStringLiteral("قنوات");
    addon.url = QString::fromStdString(server.url("/list.m3u"));
    addon.kind = vezl::StreamAddon::Kind::m3u;
    app->env()->prefs().upsertAddon(addon);
    d.check(d.waitFor([&] { return d.item("rail_0") != nullptr; }, 60000), "the rails arrive in the open section");
    auto* screen = qobject_cast<vezl::LiveTVScreenModel*>(window->findChild<QObject*>("liveTVScreenModel"));
    d.check(screen != nullptr, "the live-TV screen model is there");
    if (!screen) return d.finish();

    Geometry g;
    QQuickItem* firstRail = d.item("rail_0");
    QQuickItem* strip = findItem(firstRail, "railStrip");
    g.put("rail0", firstRail);
    g.put("rail0.title", findItem(firstRail, "railTitle"));
    g.put("rail0.tile0", findItem(strip, "tile_0"));
    g.put("rail0.tile1", findItem(strip, "tile_1"));
    g.put("header.title", d.item("liveTitle"));
    g.put("header.search", d.item("searchBox"));
    // Let the logos arrive.
    QTest::qWait(1500);
    d.shoot("livetv-rails.png", 500);

    // Hover the second tile: it grows, darkens under the play symbol and glows red.
    QQuickItem* tile = findItem(strip, "tile_1");
    if (tile) {
        const QPoint centre = tile->mapToScene(QPointF(tile->width() / 2, 50)).toPoint();
        QTest::mouseMove(window, centre);
        d.check(app->playbackId().isEmpty(), "hovering plays nothing");
        d.check(d.waitFor([&] { return tile->property("hovered").toBool(); }, 3000), "the tile is hovered");
        QTest::qWait(700);
        g.put("hover.tile", tile);
        g.put("hover.box", findItem(tile, "logoBox"));
        d.shoot("livetv-hover.png", 200);

        // Its menu marks it a favourite: the favourites rail heads the page, starred.
        const QString name = tile->property("name").toString();
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, centre);
        d.check(d.await("toggleFavorite"), "the tile's menu opens on a secondary click");
        d.check(app->playbackId().isEmpty(), "a secondary click plays nothing");
        d.shoot("livetv-menu.png", 300);
        d.click("toggleFavorite");
        d.check(d.waitFor([&] { return screen->rails()->value(0, "title").toString() == "المفضلة"; }, 3000),
                "the favourites rail comes first");
        d.check(screen->channelsOf(0) && screen->channelsOf(0)->value(0, "name").toString() == name,
                "the favourite is in it");
        QTest::mouseMove(window, QPoint(5, window->height() - 5));
        QTest::qWait(600);
        QQuickItem* favTile = findItem(findItem(d.item("rail_0"), "railStrip"), "tile_0");
        g.put("favorite.tile", favTile);
        g.put("favorite.star", findItem(favTile, "favoriteStar"));
        d.shoot("livetv-favorite.png", 300);
    }

    // Search: one letter keeps the rails, the second shows results; "live" finds the three.
    d.click("searchField");
    d.type(QStringLiteral("l"));
    QTest::qWait(500);
    d.check(d.item("railList") != nullptr && d.item("resultGrid") == nullptr, "one letter keeps the rails");
    d.type(QStringLiteral("ive"));
    d.check(d.waitFor([&] { return screen->results()->count() == 3 && !screen->searching(); }, 10000),
            "the search finds the three live channels");
    QTest::qWait(800);
    g.put("result0", d.item("result_0"));
    g.put("result1", d.item("result_1"));
    d.shoot("livetv-search.png", 300);

    // Play the first result: the player opens on it and its picture moves.
    d.click("result_0");
    d.check(d.waitFor([&] { return !app->playbackId().isEmpty(); }, 5000), "the channel plays");
    const auto& session = app->env()->liveSession();
    d.check(session.channels().size() == 3 && session.index() == 0, "the session holds the results, at the first");
    QObject* player = nullptr;
    d.waitFor([&] { return (player = window->findChild<QObject*>("playerModel")) != nullptr; }, 10000);
    d.check(player != nullptr, "the player model is there");
    if (!player) return d.finish();
    QQuickItem* video = nullptr;
    d.waitFor([&] { return (video = d.item("playerVideo")) != nullptr; }, 10000);
    const QRect videoArea = video ? video->mapRectToScene(QRectF(0, 0, video->width(), video->height())).toAlignedRect()
                                  : QRect(0, 0, window->width(), window->height());
    g.put("video", video);

    auto framesMove = [&](const char* label) {
        // Wait for a picture, then check it changes over a second and a half.
        QImage first;
        const bool shows = d.waitFor([&] {
            first = window->grabWindow();
            return vezl::test::litPixels(first, videoArea.adjusted(videoArea.width() / 4, videoArea.height() / 4,
                                                               -videoArea.width() / 4, -videoArea.height() / 4)) > 500;
        }, 30000);
        d.check(shows, label);
        QTest::qWait(1500);
        const QImage second = window->grabWindow();
        const double share = vezl::test::changedShare(first, second, videoArea);
        std::fprintf(stderr, "%s: %.3f of the picture changed\n", label, share);
        d.check(share > 0.02, "the live picture advances");
        return second;
    };
    const QImage one = framesMove("the first channel shows a picture");
    d.shoot("livetv-playing-1.png", 100);

    // Zap up from the player's controls: the next result, its own colours.
    QTest::mouseMove(window, videoArea.center());
    QTest::mouseMove(window, videoArea.center() + QPoint(10, 10));
    d.click("channelUpButton");
    d.check(d.waitFor([&] { return session.index() == 1 && player->property("activeIndex").toInt() == 1; }, 5000),
            "channel up plays the second result");
    QTest::qWait(1500);
    const QImage two = framesMove("the second channel shows a picture");
    d.shoot("livetv-playing-2.png", 100);
    // Keys zap too: Up to the encrypted third, Down back to the second.
    QTest::mouseMove(window, videoArea.center());
    d.key(Qt::Key_Up);
    d.check(d.waitFor([&] { return session.index() == 2; }, 5000), "Up plays the third result");
    QTest::qWait(1500);
    framesMove("the encrypted channel shows a picture");
    d.shoot("livetv-playing-3-encrypted.png", 100);
    d.key(Qt::Key_Down);
    d.check(d.waitFor([&] { return session.index() == 1; }, 5000), "Down goes back to the second");
    QTest::qWait(1500);
    framesMove("back on the second channel");
    (void)one;
    (void)two;

    d.key(Qt::Key_Escape);
    d.check(d.waitFor([&] { return app->playbackId().isEmpty(); }, 5000), "Escape closes the player");

    QFile file(out + "/livetv-geometry.json");
    d.check(file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(g.rects).toJson()) > 0, "geometry written");
    return d.finish();
}
