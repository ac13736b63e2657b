// The browse-to-play road in the program's window under a real X server, driven by real mouse
// and key input: pick a profile, click a film on the home page, press play on its page, watch
// the film (a real Matroska file served over https by the add-on's media server, played by the
// engine into GStreamer), quit with Escape, find it in continue watching; then the same with an
// episode of a series, found in progress in its row. Screenshots of the film page, the series
// page with its seasons and the dubbed series page go into the folder given as the first
// argument, with the rectangles the test checks ("detail-geometry.json"). Exits non-zero on a
// failed step.
#include "app/App/VezlApp.h"
#include "app/Screens/Detail/DubbedDetailModel.h"
#include "tests/app/App/TestAppParts.h"
#include "tests/app/Data/Streaming/StreamSources/StreamSourcesKit.h"
#include "tests/qml/QuickItems.h"
#include "tests/qml/screens/ScreenDriver.h"
#include "tests/qml/screens/ScreenPictures.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/MediaFixtures.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSslConfiguration>
#include <QTest>

#include <cstdlib>

using vezl::test::CatalogueDetail;
using vezl::test::CatalogueEpisode;
using vezl::test::CatalogueTitle;
using vezl::test::findItem;

namespace {

struct Rects {
    QJsonObject rects;
    void put(const QString& key, QQuickItem* i)
    {
        if (!i) return;
        const QRectF r = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
        rects.insert(key, QJsonObject{{"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}});
    }
};

bool imageReady(QQuickItem* image)
{
    return image && image->property("phase").toInt() == 2; // RemoteImageSurface::Ready
}

QObject* playerModel(QQuickWindow* window) { return window->findChild<QObject*>("playerModel"); }

bool playingPast(QQuickWindow* window, double seconds)
{
    QObject* p = playerModel(window);
    return p && p->property("status").toString() == QLatin1String("playing") && p->property("position").toDouble() > seconds;
}

// The player shows a picture in its video area and the picture moves over a second and a half.
void checkPictureAdvances(vezl::test::ScreenDriver& d, QQuickWindow* window, const char* what)
{
    QQuickItem* video = nullptr;
    d.waitFor([&] { return (video = d.item("playerVideo")) != nullptr; }, 10000);
    const QRect area = video ? video->mapRectToScene(QRectF(0, 0, video->width(), video->height())).toAlignedRect()
                                   .intersected(QRect(0, 0, window->width(), window->height()))
                             : QRect(0, 0, window->width(), window->height());
    QImage first;
    const bool shows = d.waitFor([&] {
        first = window->grabWindow();
        return vezl::test::litPixels(first, area.adjusted(area.width() / 4, area.height() / 4, -area.width() / 4, -area.height() / 4)) > 500;
    }, 30000);
    d.check(shows, (std::string(what) + ": the player shows a picture").c_str());
    QTest::qWait(1500);
    const double share = vezl::test::changedShare(first, window->grabWindow(), area);
    std::fprintf(stderr, "%s: %.3f of the picture changed\n", what, share);
    d.check(share > 0.02, (std::string(what) + ": the picture advances").c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // The video output draws its frames only through the graphics scene graph (Mesa's software
    // OpenGL under Xvfb), not through Qt Quick's software renderer the other screen programs use.
    qunsetenv("QT_QUICK_BACKEND");
    // One certificate for every loopback TLS server of this process: the add-on and its media
    // server. The engine trusts it through the process's roots file, the Qt clients through
    // their default configuration.
    vezl::test::StremioServer addon("127.0.0.1", "cinema");
    vezl::test::TestHttpServer media(vezl::test::serverOn("127.0.0.1", true));
    setenv("SSL_CERT_FILE", media.certificatePath().c_str(), 1);
    // The companion service: without a catalogue key of its own the program reads the catalogue
    // through it ("/tmdb/3"), and the dubbed catalogue from it.
    vezl::test::TestHttpServer companion;
    setenv("VEZL_HLS_WORKER_URL", companion.origin().c_str(), 1);

    QGuiApplication application(argc, argv);
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    vezl::test::ScreenDriver::prepareApplication();
    vezl::test::ScreenDriver d(out);
    auto ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(media.certificatePath().string())));
    QSslConfiguration::setDefaultConfiguration(ssl);

    // The media: 88 s of H.264 and AAC in Matroska, served with ranges.
    media.serve("/media/film.mkv", vezl::test::HttpAnswer::fromFile(vezl::test::mediaFixture("h264-aac-88s-nocues.mkv"),
                                                                    "video/x-matroska"));
    const std::string mediaUrl = media.url("/media/film.mkv");
    addon.streams("movie", "tt0133093", vezl::test::streamList({vezl::test::playable(mediaUrl, "Cinema 1080p")}));
    addon.streams("series", "tt0944947:1:1", vezl::test::streamList({vezl::test::playable(mediaUrl, "Cinema 720p")}));

    // The catalogue: the film and the series lead the trending rail.
    vezl::test::CatalogueServer catalogue(companion, "/tmdb/3");
    std::vector<CatalogueTitle> trending = {{603, false, "The Matrix"},
                                            {1399, true, "Game of Thrones"},
                                            {604, false, "The Jungle Book"},
                                            {605, false, "The Jungle Book 2"}};
    for (int i = 0; i < 6; ++i) trending.push_back({700 + i, false, "Trending " + std::to_string(i + 1)});
    catalogue.trending(trending, {});
    catalogue.servePictures(trending);
    // Two films whose title stands in for their logo: one the catalogue has no logo for, one
    // whose logo does not load.
    auto noLogo = CatalogueDetail::film(604, "The Jungle Book", "tt0061852");
    noLogo.logo = false;
    catalogue.detail(noLogo);
    catalogue.servePictures(noLogo);
    catalogue.related(604, false, {});
    auto lostLogo = CatalogueDetail::film(605, "The Jungle Book 2", "tt0283426");
    catalogue.detail(lostLogo);
    catalogue.servePictures(lostLogo);
    companion.serve("/t/p/w300/l605.png", vezl::test::HttpAnswer::status(404));
    catalogue.related(605, false, {});
    auto film = CatalogueDetail::film(603, "The Matrix", "tt0133093");
    film.overview = "رجل يكتشف أن العالم الذي يعيش فيه محاكاة، فينضم إلى مقاومة تحاول تحرير البشر.";
    film.tagline = "Welcome to the Real World.";
    film.rating = 8.2;
    film.runtime = 136;
    film.genres = {{28, "أكشن"}, {878, "خيال علمي"}, {53, "إثارة"}, {80, "جريمة"}};
    film.cast = 12;
    catalogue.detail(film);
    catalogue.servePictures(film);
    std::vector<CatalogueTitle> related;
    for (int i = 0; i < 6; ++i) related.push_back({800 + i, false, "Related " + std::to_string(i + 1)});
    catalogue.related(603, false, related);
    catalogue.servePictures(related);
    auto show = CatalogueDetail::show(1399, "Game of Thrones", "tt0944947", {0, 1, 2, 3});
    show.overview = "تسع عائلات نبيلة تتقاتل للسيطرة على أراضي ويستروس.";
    show.genres = {{18, "دراما"}, {10765, "خيال"}};
    catalogue.detail(show);
    catalogue.servePictures(show);
    catalogue.related(1399, true, {});
    std::vector<CatalogueEpisode> season1 = {{1, "Winter Is Coming", "يصل اللورد إدارد ستارك إلى الشمال."},
                                             {2, "The Kingsroad", "تبدأ الرحلة جنوباً."},
                                             {3, "Lord Snow", "يصل جون إلى الجدار."},
                                             {4, "Cripples, Bastards, and Broken Things", ""}};
    std::vector<CatalogueEpisode> season2 = {{1, "The North Remembers", "ملك جديد."}, {2, "The Night Lands", ""},
                                             {3, "What Is Dead May Never Die", ""}};
    catalogue.season(1399, 1, season1);
    catalogue.season(1399, 2, season2);
    catalogue.season(1399, 3, {{1, "Valar Dohaeris", ""}});
    catalogue.serveStills(1399, 1, season1);
    catalogue.serveStills(1399, 2, season2);

    vezl::test::TestAppParts parts;
    // The player saves positions by the wall clock.
    auto app = parts.makeAppWith([](vezl::AppEnvironment::Storage&) {}, &plat::Clock::system());

    QQmlApplicationEngine engine;
    d.attachImages(engine);
    if (!d.openWindow(engine, *app)) return 3;
    QQuickWindow* window = d.window();

    // The gate; the add-on is the profile's.
    d.pickFirstProfile(*app);
    app->env()->prefs().upsertAddon(addon.addon(QStringLiteral("سينما")));
    Rects g;

    // Home: the film is the first tile of the trending rail.
    d.check(d.waitFor([&] { return findItem(d.item("rail_0"), "tile_0") != nullptr; }, 30000), "the trending rail arrives");
    QQuickItem* tile = findItem(d.item("rail_0"), "tile_0");
    if (!tile) return d.finish();
    d.check(d.scrollIntoView(tile), "the poster is brought into view");
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, tile->mapToScene(tile->boundingRect().center()).toPoint());
    d.check(d.await("detailHeader"), "a click on the film's poster opens its page");
    d.check(d.waitFor([&] { return imageReady(d.item("detailBackdrop")) && imageReady(d.item("detailLogo")); }),
            "the film page's backdrop and logo are painted");
    d.check(d.await("titlePlayButton"), "the film page offers play");
    g.put("film.header", d.item("detailHeader"));
    g.put("film.backdrop", d.item("detailBackdrop"));
    g.put("film.logo", d.item("detailLogo"));
    g.put("film.play", d.item("titlePlayButton"));
    g.put("film.list", d.item("listButton"));
    g.put("film.pills", d.item("detailPills"));
    g.put("film.cast0", d.item("cast_0"));
    g.put("film.overview", d.item("detailOverview"));
    d.shoot("detail-film.png", 800);

    // My List from the page.
    d.click("listButton");
    d.check(app->env()->watchlist().entries().contains(QStringLiteral("tt0133093")), "the list button adds the film");

    // Play: the add-on's source plays through the engine; Escape quits after 17 s.
    d.click("titlePlayButton");
    d.check(d.waitFor([&] { return app->rootState() == vezl::VezlApp::RootState::playing; }, 5000), "play opens the player");
    d.check(d.waitFor([&] { return playingPast(window, 1); }, 60000), "the film starts playing");
    checkPictureAdvances(d, window, "the film");
    d.check(d.waitFor([&] { return playingPast(window, 17); }, 60000), "the film plays past 17 s");
    d.shoot("player-film.png", 200);
    d.key(Qt::Key_Escape);
    d.check(d.waitFor([&] { return app->rootState() == vezl::VezlApp::RootState::shell; }, 5000), "Escape quits the player");
    const auto saved = app->env()->progress().get(QStringLiteral("tt0133093"));
    d.check(saved && saved->progress > 15 && saved->duration > 80, "the film's position is saved");
    d.check(d.waitFor([&] { return d.item("resumeButton") != nullptr; }), "the film page now offers to continue");

    // Home: continue watching shows the film with its progress.
    d.click("tab_home");
    d.check(d.await("continueCard_0"), "continue watching shows the film");
    if (QQuickItem* card = d.item("continueCard_0")) {
        d.check(card->property("title").toString() == QLatin1String("The Matrix"), "the card is the film's");
        QQuickItem* fill = findItem(card, "progressFill");
        QQuickItem* bar = findItem(card, "progressBar");
        d.check(fill && bar && fill->width() > 0.15 * bar->width() && fill->width() < 0.35 * bar->width(),
                "the card's bar shows about a fifth watched");
        g.put("home.continue0", card);
    }
    d.shoot("home-continue.png", 600);

    // Titles without a logo: the name stands in its place, on the leading side inside the page,
    // whether the catalogue has no logo or the logo does not load.
    const struct {
        const char* tile;
        const char* key;
        const char* shot;
        int logoPhase; // RemoteImageSurface: 0 none, 3 failed
    } standIns[] = {{"tile_2", "nologo1280", "detail-nologo-1280.png", 0},
                    {"tile_3", "lostlogo1280", "detail-lostlogo-1280.png", 3}};
    for (const auto& s : standIns) {
        tile = findItem(d.item("rail_0"), s.tile);
        d.check(tile && d.scrollIntoView(tile), "the poster is brought into view");
        if (!tile) return d.finish();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          tile->mapToScene(tile->boundingRect().center()).toPoint());
        d.check(d.await("detailTitle"), "the title page opens");
        d.check(d.waitFor([&] {
            QQuickItem* logo = d.item("detailLogo");
            return imageReady(d.item("detailBackdrop")) && (!logo || logo->property("phase").toInt() == s.logoPhase);
        }),
                "the backdrop is painted and the logo is given up");
        g.put(QString(s.key) + ".header", d.item("detailHeader"));
        g.put(QString(s.key) + ".title", d.item("detailTitle"));
        g.put(QString(s.key) + ".pills", d.item("detailPills"));
        d.shoot(s.shot, 600);
        d.click("tab_home");
        d.check(d.waitFor([&] { return d.item("detailHeader") == nullptr; }, 3000), "the home tab pops the page");
    }
    // The same page in a window narrower than the program's own.
    {
        QQmlApplicationEngine narrowEngine;
        d.attachImages(narrowEngine);
        const QByteArray narrowQml = R"(
import QtQuick
import QtQuick.Window
import Vezl.App
import Vezl.Shell
import Vezl.Detail
Window {
    id: narrowWindow
    width: 760; height: 720; visible: true; color: "black"
    required property VezlApp app
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    ShellModel { id: narrowShell; app: narrowWindow.app }
    DetailPage { anchors.fill: parent; app: narrowWindow.app; shell: narrowShell; kind: "movie"; title: "The Jungle Book"; tmdbId: 604 }
}
)";
        vezl::test::ScreenDriver narrow(out);
        if (!narrow.openWindow(narrowEngine, narrowQml, {{"app", QVariant::fromValue(app.get())}})) return 5;
        d.check(narrow.await("detailTitle") &&
                    narrow.waitFor([&] { return imageReady(narrow.item("detailBackdrop")); }),
                "the narrow page shows its title");
        g.put("nologo760.header", narrow.item("detailHeader"));
        g.put("nologo760.title", narrow.item("detailTitle"));
        g.put("nologo760.pills", narrow.item("detailPills"));
        narrow.shoot("detail-nologo-760.png", 600);
        d.check(narrow.finish() == 0, "the narrow window's steps pass");
        narrow.window()->close();
    }

    // The series: its page with seasons, season 2 chosen by a click.
    tile = findItem(d.item("rail_0"), "tile_1");
    if (!tile) return d.finish();
    d.check(d.scrollIntoView(tile), "the poster is brought into view");
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, tile->mapToScene(tile->boundingRect().center()).toPoint());
    d.check(d.await("seasonChip_1") && d.await("episodeRow_0"), "the series page shows its seasons and episodes");
    d.check(d.item("seasonChip_0") == nullptr, "the specials get no chip");
    d.click("seasonChip_2");
    d.check(d.waitFor([&] {
        QQuickItem* row = d.item("episodeRow_0");
        return row && row->property("title").toString() == QLatin1String("1. The North Remembers");
    }), "a click on season 2 shows its episodes");
    d.check(d.waitFor([&] { return imageReady(d.item("detailBackdrop")); }), "the series backdrop is painted");
    g.put("series.chip1", d.item("seasonChip_1"));
    g.put("series.chip2", d.item("seasonChip_2"));
    g.put("series.row0", d.item("episodeRow_0"));
    d.shoot("detail-series.png", 1200);

    // Episode 1 of season 1: a click plays it; Escape after 17 s; its row shows it in progress.
    d.click("seasonChip_1");
    d.check(d.waitFor([&] {
        QQuickItem* row = d.item("episodeRow_0");
        return row && row->property("title").toString() == QLatin1String("1. Winter Is Coming");
    }), "season 1 comes back");
    d.click("episodeRow_0");
    d.check(d.waitFor([&] { return app->rootState() == vezl::VezlApp::RootState::playing; }, 5000), "the row plays its episode");
    d.check(d.waitFor([&] { return playingPast(window, 1); }, 60000), "the episode starts playing");
    checkPictureAdvances(d, window, "the episode");
    d.check(d.waitFor([&] { return playingPast(window, 17); }, 60000), "the episode plays past 17 s");
    d.key(Qt::Key_Escape);
    d.check(d.waitFor([&] { return app->rootState() == vezl::VezlApp::RootState::shell; }, 5000), "Escape quits the player");
    d.check(app->env()->progress().get(QStringLiteral("tt0944947:1:1")).has_value(), "the episode's position is saved");
    d.check(d.waitFor([&] {
        QQuickItem* row = d.item("episodeRow_0");
        return row && row->property("watchState").toString() == QLatin1String("progress");
    }), "the episode's row shows it in progress");
    d.check(d.await("resumeButton"), "the series page offers to continue");
    g.put("series.progressBar", findItem(d.item("episodeRow_0"), "progressBar"));
    g.put("series.progressFill", findItem(d.item("episodeRow_0"), "progressFill"));
    d.shoot("detail-series-progress.png", 800);

    // The dubbed series page, in a window of its own.
    companion.serve("/dubbed/episodes",
                        vezl::test::HttpAnswer::bytes(
                            R"({"episodes": [{"number": 1, "ep": "1"}, {"number": 2, "ep": "2"}, {"number": 3, "ep": "3"},
                                {"number": 4, "ep": "4"}, {"number": 5, "ep": "5"}, {"number": 6, "ep": "6"},
                                {"number": 7, "ep": "7"}, {"number": 8, "ep": "8"}, {"number": 9, "ep": "9"},
                                {"number": 10, "ep": "10"}, {"number": 11, "ep": "11"}, {"number": 12, "ep": "12"}]})",
                            "application/json"));
    companion.serve("/dubbed/img", vezl::test::HttpAnswer::bytes(vezl::test::solidJpeg(300, 420, 0x2f6fd0), "image/jpeg"));
    QQmlApplicationEngine dubbedEngine;
    d.attachImages(dubbedEngine);
    const QByteArray dubbedQml = R"(
import QtQuick
import QtQuick.Window
import Vezl.App
import Vezl.Detail
Window {
    id: dubbedWindow
    width: 1120; height: 720; visible: true; color: "black"
    required property AppEnvironment env
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    DubbedDetailPage { anchors.fill: parent; env: dubbedWindow.env; slug: "tom-and-jerry"; seriesId: "77"; seriesTitle: "توم وجيري: المغامرات الكاملة"; kind: "series" }
}
)";
    vezl::test::ScreenDriver dubbed(out);
    if (!dubbed.openWindow(dubbedEngine, dubbedQml, {{"env", QVariant::fromValue(app->env())}})) return 4;
    d.check(dubbed.await("dubbedEpisode_11"), "the dubbed page lists twelve episodes");
    d.check(dubbed.waitFor([&] { return imageReady(dubbed.item("dubbedPoster")); }), "the dubbed poster is painted");
    auto* dubbedModel = dubbed.window()->findChild<vezl::DubbedDetailModel*>("dubbedDetailModel");
    std::vector<vezl::DubbedPlayRoute> chosen;
    if (dubbedModel)
        QObject::connect(dubbedModel, &vezl::DubbedDetailModel::playChosen, dubbedModel,
                         [&](const vezl::DubbedPlayRoute& r) { chosen.push_back(r); });
    dubbed.click("dubbedListButton");
    d.check(app->env()->dubbedWatchlist().entries().count(QStringLiteral("series:77")) == 1, "the dubbed list button adds it");
    dubbed.click("dubbedEpisode_4");
    d.check(chosen.size() == 1 && chosen[0].episodeNumber == 5 && chosen[0].seriesSlug == QLatin1String("tom-and-jerry"),
            "the fifth episode hands out its route");
    g.put("dubbed.poster", dubbed.item("dubbedPoster"));
    g.put("dubbed.episode0", dubbed.item("dubbedEpisode_0"));
    g.put("dubbed.episode1", dubbed.item("dubbedEpisode_1"));
    g.put("dubbed.title", dubbed.item("dubbedTitle"));
    g.put("dubbed.pill", dubbed.item("dubbedPill"));
    g.put("dubbed.listButton", dubbed.item("dubbedListButton"));
    g.put("dubbed.mark0", findItem(dubbed.item("dubbedEpisode_0"), "episodeMark"));
    g.put("dubbed.label0", findItem(dubbed.item("dubbedEpisode_0"), "episodeLabel"));
    dubbed.shoot("detail-dubbed.png", 800);
    (void)dubbed.finish();

    QFile file(out + "/detail-geometry.json");
    d.check(file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(g.rects).toJson()) > 0, "geometry written");
    return d.finish();
}
