// Runs the player screen in a real window under an X server (the test starts it under Xvfb)
// over the real player model, and drives it with key and mouse events the way a user would:
// the loading state, the chrome and its auto-hide, the seek bar by click and drag, every key,
// each side panel and its choices, the picture-in-picture placeholder, the error overlay, the
// up-next card and a live channel. The model finds its sources on a loopback add-on, the next
// episode on a loopback catalogue and its subtitles on loopback subtitle services; the films
// play through the own engine's real adapter over a fake engine the program moves as a real one
// would, the live channels through a fake system player. Checks the model and the engine after
// each step, saves screenshots into the folder given as the first argument, with the on-screen
// rectangles of the items the test checks ("geometry.json"). Exits non-zero on a failed step.
#include "tests/qml/screens/ScreenDriver.h"
#include "tests/app/Data/Subs/Services/ResolverTestKit.h"
#include "tests/app/Player/Session/PlayerModelRig.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace {
using namespace vezl;
using namespace vezl::test;

vezl::test::ScreenDriver* d = nullptr;
int qmlWarnings = 0;

// A warning from any QML file fails the run.
void countQmlWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String(".qml"))) ++qmlWarnings;
}

const QByteArray kWindow = R"(
import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Player
ApplicationWindow {
    id: w
    required property PlayerModel player
    required property var prefs
    property int closedCount: 0
    width: 1280
    height: 800
    visible: true
    color: "black"
    font.family: Brand.fontFamily
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    PlayerScreen {
        anchors.fill: parent
        player: w.player
        prefs: w.prefs
        onClosed: w.closedCount++
    }
}
)";

const std::string kEpisodeId = "tt0944947:1:3";
const double kDuration = 3120;
const double kPosition = 754;

// The line the downloaded subtitle shows at the photographed position, and the embedded one.
const QString kDownloadedLine = "لا شيء يبقى كما هو يا جون";
const QString kEmbeddedLine = "Winter is coming";

// A subtitle file whose one line runs a minute from 12:10.
std::string srtAt1210(const QString& text) { return "1\n00:12:10,000 --> 00:13:10,000\n" + text.toStdString() + "\n"; }

// The playback behind the screen: the container over loopback services, the episode's model,
// the own engine's adapters over fake engines, and later a live channel's model.
struct Playback {
    PlayerRig rig;
    ResolverSite subtitles;
    std::unique_ptr<SubtitleResolver> resolver = subtitles.resolver(plat::Scheduler::system());
    std::shared_ptr<HttpGate> addonGate = std::make_shared<HttpGate>();
    std::unique_ptr<PlayerModel> film;
    std::unique_ptr<PlayerModel> live;

    Playback()
    {
        serveEpisode();
        serveSubtitles();
        // English is the language asked first and nothing is shown unasked, so the Arabic
        // subtitle comes up by the user's switch, with its notice.
        rig.env->prefs().setSubtitleLang(QStringLiteral("en"));
        rig.env->prefs().setSubtitleDefaultOn(false);
        film = std::make_unique<PlayerModel>(PlaybackTarget::fromRoute(episode()), *rig.env, services());
    }
    ~Playback()
    {
        addonGate->open();
        if (film) film->teardown();
        if (live) live->teardown();
    }

    static PlayRoute episode()
    {
        PlayRoute route;
        route.type = ContentType::tv;
        route.imdbId = QStringLiteral("tt0944947");
        route.tmdbId = 1399;
        route.title = QStringLiteral("صراع العروش");
        route.season = 1;
        route.episode = 3;
        return route;
    }

    // Three servers in Matroska (the own engine's), held until the loading state is photographed;
    // the season lists the episode after this one.
    void serveEpisode()
    {
        std::vector<nlohmann::json> streams;
        for (const auto& [name, path] :
             {std::pair{"Torrentio 1080p · RD", "/got.s01e03.1080p.mkv"},
              std::pair{"2160p HDR · 18.2 GB", "/got.s01e03.2160p.mkv"}, std::pair{"Source", "/got.s01e03.mkv"}})
            streams.push_back(playable("https://media.example" + std::string(path), name));
        rig.addons.streams("series", kEpisodeId, jsonAnswer(streamList(streams)).stallBeforeHead(addonGate));
        nlohmann::json episodes = nlohmann::json::array();
        for (int n = 1; n <= 10; ++n)
            episodes.push_back({{"episode_number", n}, {"name", n == 4 ? "ذئاب الشمال" : "Episode"}});
        rig.tmdb.serve("/tv/1399/season/1",
                       HttpAnswer::bytes(nlohmann::json{{"episodes", episodes}}.dump(), "application/json"));
    }

    // Wyzie lists three Arabic subtitles and two English ones; the other services have none.
    void serveSubtitles()
    {
        const std::vector<std::pair<std::string, QString>> arabic = {
            {"Game.of.Thrones.S01E03.720p", kDownloadedLine},
            {"Game.of.Thrones.S01E03.WEB", QStringLiteral("ترجمة ثانية")},
            {"ترجمة معدّلة للتوقيت", QStringLiteral("ترجمة ثالثة")}};
        const std::vector<std::pair<std::string, QString>> english = {
            {"Game.of.Thrones.S01E03.HDTV", QStringLiteral("Nothing stays the same, Jon")},
            {"Game.of.Thrones.S01E03.SDH", QStringLiteral("[wind howling]")}};
        nlohmann::json ar = nlohmann::json::array(), en = nlohmann::json::array();
        int n = 0;
        for (const auto* rows : {&arabic, &english}) {
            for (const auto& [title, line] : *rows) {
                const std::string file = "/files/" + std::to_string(++n) + ".srt";
                subtitles.site.serve(file, HttpAnswer::bytes(srtAt1210(line)));
                (rows == &arabic ? ar : en)
                    .push_back({{"url", subtitles.site.url(file)}, {"display", title}, {"format", "srt"}});
            }
        }
        subtitles.site.handle("/wyzie/search", [ar, en](const HttpRequestRecord& r) {
            const bool arabicAsked = r.query.find("language=ar") != std::string::npos;
            const bool englishAsked = r.query.find("language=en") != std::string::npos;
            const nlohmann::json& list = arabicAsked ? ar : englishAsked ? en : nlohmann::json::array();
            return HttpAnswer::bytes(list.dump(), "application/json");
        });
    }

    PlayerModel::Services services()
    {
        auto s = rig.services();
        s.subtitleDiscovery = true;
        s.subtitleResolver = resolver.get();
        // The session's stall limits beyond the run.
        s.timings.stall.ownStartupLimit = std::chrono::minutes(10);
        s.timings.stall.ownStallLimit = std::chrono::minutes(10);
        s.makeOwnEngine = [this]() -> std::shared_ptr<PlaybackEngine> {
            auto engine = std::make_unique<FakeOwnEngine>();
            behave(*engine);
            rig.ownEngines.push_back(engine.get());
            // Its reports on the real clock (the screen watches them arrive).
            rig.adapters.push_back(
                std::make_shared<BrisenPlayerEngine>(std::move(engine), BrisenPlayerEngine::Environment{}));
            return rig.adapters.back();
        };
        return s;
    }

    FakeOwnEngine& engine() { return *rig.ownEngines.back(); }

    // What a real engine publishes after the calls the screen leads to.
    static void behave(FakeOwnEngine& e)
    {
        e.whenCalled = [&e](const std::string& call) {
            using brisen::PlaybackPhase;
            if (call == "toggle") {
                const bool playing = e.phase.value().kind() == PlaybackPhase::Kind::playing;
                e.phase = playing ? PlaybackPhase::paused() : PlaybackPhase::playing();
            } else if (call.rfind("select audio ", 0) == 0) {
                e.activeAudio = std::stoi(call.substr(13));
            } else if (call.rfind("select subtitle ", 0) == 0) {
                e.activeSubtitle = std::stoi(call.substr(16));
                e.cues = embeddedCues();
            } else if (call == "clear subtitle") {
                e.activeSubtitle = std::nullopt;
                e.cues = std::vector<brisen::SubtitleCue>{};
            } else if (call.rfind("seekToFraction ", 0) == 0) {
                e.time = std::stod(call.substr(15)) * kDuration;
            } else if (call.rfind("seekBy ", 0) == 0) {
                e.time = std::clamp(e.time.value() + std::stod(call.substr(7)), 0.0, kDuration);
            }
        };
        e.whenSought = [&e](double seconds) { e.time = seconds; };
    }

    // The Arabic track's line and a picture cue, both from 12:20.
    static std::vector<brisen::SubtitleCue> embeddedCues()
    {
        QImage picture(240, 48, QImage::Format_ARGB32);
        picture.fill(QColor(255, 214, 0));
        brisen::SubtitleCue text{1, 740, 800, kEmbeddedLine.toStdString()};
        brisen::SubtitleCue image{2, 740, 800, brisen::SubtitleImage{picture, QRectF(0.4, 0.1, 0.2, 0.06)}};
        return {text, image};
    }

    static brisen::TrackInfo track(int id, const char* codec, const char* language, int channels = 0)
    {
        brisen::TrackInfo t;
        t.id = id;
        t.codec = codec;
        t.language = std::string(language);
        t.channels = channels;
        return t;
    }

    // The current load opens and plays at the photographed position: the engine's labels, two
    // audio tracks, two embedded subtitle tracks, 42 % buffered.
    void play()
    {
        FakeOwnEngine& e = engine();
        e.succeed();
        e.format = brisen::VideoFormat::sdr;
        e.sourceFormat = brisen::VideoFormat::dolbyVision;
        e.videoDecoder = std::string("hevc (VAAPI)");
        e.audioDecoder = std::string("eac3");
        e.backend = brisen::PlaybackBackend::brisen;
        brisen::TrackInfo arabicAudio = track(1, "aac", "ara", 2);
        arabicAudio.isDefault = true;
        e.activeAudio = 1;
        e.audio = std::vector{arabicAudio, track(2, "eac3", "eng", 6)};
        brisen::TrackInfo englishPictures = track(4, "hdmv_pgs_subtitle", "eng");
        englishPictures.isHearingImpaired = true;
        e.subtitles = std::vector{track(3, "subrip", "ara"), englishPictures};
        e.durationValue = kDuration;
        e.buffered = 0.42 * kDuration;
        e.time = 0.0;
        e.time = kPosition;
        e.phase = brisen::PlaybackPhase::playing();
    }
};

Playback* playback = nullptr;
PlayerModel& film() { return *playback->film; }

QRectF rectOf(const QString& name)
{
    QQuickItem* i = d->item(name);
    return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
}

QPoint pointIn(const QString& name, double fx, double fy = 0.5)
{
    const QRectF r = rectOf(name);
    return QPointF(r.x() + fx * r.width(), r.y() + fy * r.height()).toPoint();
}

void moveTo(QPoint p)
{
    QTest::mouseMove(d->window(), p);
    QTest::qWait(60);
}

void clickAt(QPoint p)
{
    moveTo(p);
    QTest::mouseClick(d->window(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::qWait(150);
}

QString textOf(const QString& name)
{
    QQuickItem* i = d->item(name);
    return i ? i->property("text").toString() : QString();
}

bool engineCalled(const std::string& call)
{
    const auto& calls = playback->engine().calls;
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

long engineCalls(const std::string& call)
{
    const auto& calls = playback->engine().calls;
    return std::count(calls.begin(), calls.end(), call);
}

// The seeks asked of the engine, in order, as call and argument ("seekToFraction", 0.25): the
// engine resolves shares and steps into targets itself.
std::vector<std::pair<std::string, double>> seekCalls()
{
    std::vector<std::pair<std::string, double>> seeks;
    for (const auto& call : playback->engine().calls)
        if (call.rfind("seek", 0) == 0) {
            const auto space = call.find(' ');
            seeks.emplace_back(call.substr(0, space), std::stod(call.substr(space + 1)));
        }
    return seeks;
}

// A seek to a share of the film, in hundredths; -1 for any other seek.
int seekShare(const std::pair<std::string, double>& seek)
{
    return seek.first == "seekToFraction" ? int(std::lround(seek.second * 100)) : -1;
}

bool near(double a, double b) { return std::abs(a - b) < 1e-6; }

QString candidateId(int row)
{
    const auto& list = film().subCandidates();
    return row < list.size() ? list[row].id : QString();
}

void loading()
{
    d->check(d->waitFor([] { return playback->rig.addons.requestCount("series", kEpisodeId) > 0; }, 5000),
             "showing the screen starts playback: the add-on is asked for the episode's sources");
    d->check(d->await("loadingOverlay"), "the loading overlay shows before any source");
    d->check(textOf("loaderStatus") == "جارٍ البحث عن مصادر…", "searching for sources");
    d->check(d->item("loadingSpinner") != nullptr, "a spinner while loading");
    // The spinner moves a few steps a second, and asks for no more frames than that (with no
    // vertical sync here, a spinner that asks for the next frame as each is drawn gets hundreds).
    int frames = 0;
    const auto counting = QObject::connect(d->window(), &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    QTest::qWait(1000);
    QObject::disconnect(counting);
    const std::string drawn = "the spinner draws a few frames a second: " + std::to_string(frames);
    d->check(frames >= 3 && frames <= 20, drawn.c_str());
    d->shoot("loading.png");
    playback->addonGate->open();
    d->check(d->waitFor([] { return film().started(); }, 10000), "the sources arrive and the first is handed over");
    d->check(d->waitFor([] { return textOf("loaderStatus") == "جارٍ تحميل الفيديو…"; }, 2000),
             "loading the video once a source is handed over");
}

void playing()
{
    // Discovery lists the English subtitles first; the user then asks for Arabic ones.
    d->check(d->waitFor([] { return film().subCandidates().size() == 2; }, 10000), "the English subtitles are found");
    film().selectSubtitleLanguage(QStringLiteral("ar"));
    d->check(d->waitFor([] { return film().resolvedSub().has_value() && film().subCandidates().size() == 3; }, 10000),
             "the first Arabic subtitle downloads");
    d->check(film().activeSubId() == candidateId(0) && film().subMessage().has_value(),
             "it is the one in use, with its notice");
    playback->play();
    moveTo(pointIn("playerSurface", 0.5, 0.45));
    d->check(d->waitFor([] { return !d->item("loadingOverlay"); }, 3000), "the overlay goes once playback runs");
    // On a loaded machine the wait may outlast the chrome's three seconds: a movement brings it back.
    bool shown = false;
    for (int i = 0; i < 10 && !shown; ++i) {
        moveTo(pointIn("playerSurface", 0.45 - 0.01 * i, 0.45));
        shown = d->waitFor([] { return d->item("playerChrome") != nullptr; }, 300);
    }
    d->check(shown, "the chrome shows");
    d->check(d->waitFor([] { return textOf("elapsedTime") == "12:34" && textOf("totalTime") == "52:00"; }, 2000),
             "elapsed and total times");
    d->check(d->waitFor([] { return near(film().bufferedFraction(), 0.42); }, 2000), "the buffered share arrives");
    for (const char* name :
         {"closeButton",     "playerTitle",       "statsButton",   "pipButton",       "fullScreenButton",
          "elapsedTime",     "totalTime",         "scrubber",      "scrubberPlayed",  "seekBackButton",
          "playPauseButton", "seekForwardButton", "volumeCluster", "subtitlesButton", "audioButton",
          "speedButton",     "aspectButton",      "sourcesButton", "subtitleMessage", "subtitleBox"}) {
        d->record(name, QString("playing.") + name);
    }
    // The subtitle's Arabic line arrives wrapped in a right-to-left embedding.
    const QString line = QChar(0x202B) + kDownloadedLine + QChar(0x202C);
    d->check(d->waitFor([&] { return textOf("subtitleText") == line; }, 2000),
             "the downloaded subtitle's line shows over the picture");
    d->shoot("playing.png");
}

void scrubber()
{
    moveTo(pointIn("playerSurface", 0.5, 0.45));
    moveTo(pointIn("scrubber", 0.5));
    d->check(d->waitFor([] { return d->item("scrubberLabel") != nullptr; }, 2000),
             "hovering the bar shows the time label");
    d->check(textOf("scrubberLabel").isEmpty() || d->item("scrubberLabel"), "label present");
    d->record("scrubberLabel", "hover.label");
    d->record("scrubberKnob", "hover.knob");
    d->record("scrubber", "hover.bar");
    d->shoot("scrubber-hover.png");

    clickAt(pointIn("scrubber", 0.25));
    auto seeks = seekCalls();
    d->check(seeks.size() == 1, "a click seeks once");
    d->check(!seeks.empty() && seekShare(seeks.back()) == 25, "a click seeks to the clicked share");
    d->waitFor([] { return textOf("elapsedTime") == "13:00"; }, 2000);

    const QPoint from = pointIn("scrubber", 0.2);
    const QPoint to = pointIn("scrubber", 0.75);
    QTest::mousePress(d->window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(d->window(), from + (to - from) * i / 10);
        QTest::qWait(20);
    }
    d->check(seekCalls().size() == 1, "nothing is sought during a drag");
    d->check(textOf("elapsedTime") == "13:00", "the elapsed time keeps the playback's position during a drag");
    QTest::mouseRelease(d->window(), Qt::LeftButton, Qt::NoModifier, to);
    QTest::qWait(120);
    seeks = seekCalls();
    d->check(seeks.size() == 2 && seekShare(seeks.back()) == 75, "the drag's end seeks to its share");
    moveTo(pointIn("playerSurface", 0.5, 0.4));
    // Back where the subtitles were photographed.
    playback->engine().time = kPosition;
}

void keys()
{
    film().setVolume(0.5);
    d->key(Qt::Key_Space);
    d->check(engineCalls("toggle") == 1 && film().status() == PlaybackStatus::paused, "space toggles playback");
    d->check(d->item("centerFlash") != nullptr, "space flashes the centre symbol");
    d->record("centerFlash", "flash");
    d->shoot("flash.png", 100);
    d->key(Qt::Key_Space);
    const std::size_t before = seekCalls().size();
    d->key(Qt::Key_Left);
    d->key(Qt::Key_Right);
    const auto seeks = seekCalls();
    const std::vector<std::pair<std::string, double>> steps{{"seekBy", -10}, {"seekBy", 10}};
    d->check(seeks.size() == before + 2 && std::equal(steps.begin(), steps.end(), seeks.begin() + long(before)),
             "the arrows seek ten seconds");
    d->key(Qt::Key_Up);
    d->check(near(film().volume(), 0.55), "up raises the volume");
    d->key(Qt::Key_Down);
    d->key(Qt::Key_Down);
    d->check(near(film().volume(), 0.45), "down lowers it");
    d->key(Qt::Key_M);
    d->check(film().muted(), "m mutes");
    d->key(Qt::Key_Up);
    d->check(!film().muted() && near(film().volume(), 0.05), "up while muted unmutes at one step");
    d->key(Qt::Key_M, Qt::ControlModifier);
    d->check(!film().muted(), "a key with a modifier is not the player's");
    d->key(Qt::Key_F);
    d->check(d->waitFor([] { return d->window()->visibility() == QWindow::FullScreen; }, 3000), "f goes full screen");
    d->key(Qt::Key_F);
    d->check(d->waitFor([] { return d->window()->visibility() != QWindow::FullScreen; }, 3000), "f again leaves it");
    QTest::qWait(300);
    d->key(Qt::Key_P);
    d->check(film().pipActive() && d->await("pipPlaceholder"), "p floats the picture and shows the placeholder");
    d->check(!d->item("subtitleOverlay"), "the floating window draws the subtitles, not the screen");
    d->shoot("pip.png");
    d->click("pipReturnButton");
    d->check(!film().pipActive(), "the placeholder's button brings the video back");
    d->check(d->waitFor([] { return d->item("subtitleOverlay") != nullptr; }, 2000),
             "the subtitles come back with the video");
}

void autoHide()
{
    moveTo(pointIn("playerSurface", 0.5, 0.42));
    d->check(d->item("playerChrome") != nullptr, "the chrome shows after a movement");
    QTest::qWait(3600);
    d->check(d->item("playerChrome") == nullptr, "the chrome hides three seconds after the last movement");
    d->record("subtitleBox", "hidden.subtitleBox");
    d->shoot("chrome-hidden.png");
    // The position moving under the hidden chrome draws nothing (the subtitle line stays the same).
    int framesWhileHidden = 0;
    const auto counting =
        QObject::connect(d->window(), &QQuickWindow::frameSwapped, [&framesWhileHidden] { ++framesWhileHidden; });
    for (int second = 1; second <= 3; ++second) {
        playback->engine().time = kPosition + second;
        QTest::qWait(250);
    }
    QObject::disconnect(counting);
    d->check(film().position() == kPosition + 3, "the playback moved on under the hidden chrome");
    d->check(framesWhileHidden == 0, "the hidden chrome's times and bar draw nothing while the position moves");
    moveTo(pointIn("playerSurface", 0.5, 0.42) + QPoint(1, 1));
    QTest::qWait(300);
    d->check(d->item("playerChrome") == nullptr, "a movement within the threshold leaves it hidden");
    moveTo(pointIn("playerSurface", 0.5, 0.42) + QPoint(6, 0));
    d->check(d->waitFor([] { return d->item("playerChrome") != nullptr; }, 2000), "a real movement brings it back");
    d->check(textOf("elapsedTime") == "12:37", "shown again, the chrome has the position it moved to");
    playback->engine().time = kPosition;
    // Resting over the bottom cluster holds the chrome.
    moveTo(pointIn("bottomCluster", 0.5, 0.2));
    QTest::qWait(3600);
    d->check(d->item("playerChrome") != nullptr, "the chrome stays while the pointer rests on it");
    moveTo(pointIn("playerSurface", 0.5, 0.4));
}

void subtitlePanel()
{
    d->click("subtitlesButton");
    d->check(d->await("subtitlePanel"), "the subtitles button opens its panel");
    QTest::qWait(300);
    for (const char* name : {"subtitlePanel", "langChip_ar", "langChip_en", "delayLabel", "delayUpButton", "subsOffRow",
                             "trackRow0", "candidateRow0", "candidateRow1"}) {
        d->record(name, QString("subs.") + name);
    }
    d->shoot("panel-subtitles.png");
    d->click("langChip_en");
    d->check(film().activeSubLang() == "en" && d->shows("subtitlePanel"),
             "a language chip switches and keeps the panel");
    d->check(
        d->waitFor([] { return film().subCandidates().size() == 2 && film().activeSubId() == candidateId(0); }, 10000),
        "the English subtitles are listed and the first is in use");

    // With the picture floating, every change of the delay reaches the floating window.
    d->key(Qt::Key_P);
    d->check(film().pipActive() && d->shows("subtitlePanel"), "the picture floats with the panel open");
    PiPModel& floating = *playback->rig.pip.model();
    QList<qint64> reached;
    const auto delay = [&](const char* button) {
        d->click(button);
        reached << floating.offsetMs();
    };
    delay("delayUpButton");
    delay("delayUpButton");
    d->check(film().subtitleOffsetMs() == 500 && textOf("delayLabel") == "+0.5ث", "the delay rises by 250 ms steps");
    for (int i = 0; i < 4; ++i) delay("delayDownButton");
    d->check(film().subtitleOffsetMs() == -500 && textOf("delayLabel") == "−0.5ث", "and falls below zero");
    d->check(reached == QList<qint64>{250, 500, 250, 0, -250, -500}, "each delay change reaches the floating window");
    d->key(Qt::Key_P);
    d->check(!film().pipActive(), "the picture comes back");

    const QString second = candidateId(1);
    d->click("candidateRow1");
    d->check(!d->shows("subtitlePanel"), "an outside subtitle closes the panel");
    d->check(d->waitFor([&] { return film().activeSubId() == second && film().resolvedSub().has_value(); }, 5000),
             "and applies");
}

// An embedded track of the own engine replaces the downloaded subtitle on screen, its pictures
// included; switching subtitles off clears both.
void embeddedSubtitles()
{
    d->click("subtitlesButton");
    d->check(d->await("subtitlePanel"), "the subtitle panel opens again");
    d->click("trackRow0");
    d->check(engineCalled("select subtitle 3") && !d->shows("subtitlePanel"), "an embedded track applies and closes");
    d->check(d->waitFor([] { return textOf("subtitleText") == kEmbeddedLine; }, 2000),
             "the embedded track's line replaces the downloaded one");
    d->check(d->await("pictureSubtitleOverlay"), "the embedded track's pictures show");
    QTest::qWait(300);
    d->record("pictureSubtitleOverlay", "embedded.pictures");
    d->record("subtitleBox", "embedded.subtitleBox");
    d->shoot("subtitles-embedded.png");

    d->click("subtitlesButton");
    d->check(d->await("subtitlePanel"), "the subtitle panel opens once more");
    d->click("subsOffRow");
    d->check(film().subsOff() && engineCalled("clear subtitle"), "off switches subtitles off");
    d->check(d->waitFor([] { return !d->item("subtitleOverlay") && !d->item("pictureSubtitleOverlay"); }, 2000),
             "no subtitles show once they are off");
}

void choicePanels()
{
    d->click("audioButton");
    d->check(d->await("audioPanel"), "the audio panel opens");
    d->record("audioPanel", "audio.panel");
    d->shoot("panel-audio.png");
    d->click("audioRow1");
    d->check(engineCalled("select audio 2") && !d->shows("audioPanel"), "an audio track switches and closes");

    d->click("speedButton");
    d->check(d->await("speedPanel"), "the speed panel opens");
    d->record("speedPanel", "speed.panel");
    d->shoot("panel-speed.png");
    d->click("speedRow4");
    d->check(playback->rig.env->prefs().playbackSpeed() == 1.5 && film().currentSpeed() == 1.5 &&
                 engineCalled("setRate 1.5") && !d->shows("speedPanel"),
             "a speed is kept as preferred, applied and closes");

    d->click("sourcesButton");
    d->check(d->await("sourcesPanel"), "the sources panel opens");
    d->record("sourcesPanel", "sources.panel");
    d->shoot("panel-sources.png");
    const std::size_t loads = playback->engine().loads.size();
    d->click("sourceRow1");
    d->check(film().activeIndex() == 1 && playback->engine().loads.size() == loads + 1 &&
                 !playback->engine().loads.back().start && !d->shows("sourcesPanel"),
             "a source plays from its start and closes");
    playback->play();
    d->check(d->waitFor([] { return film().status() == PlaybackStatus::playing && film().position() > 0; }, 3000),
             "the new source plays");

    d->click("statsButton");
    d->check(d->await("statsPanel"), "the statistics button opens its panel");
    QTest::qWait(300);
    for (const char* name : {"statsPanel", "statsSource", "statsEngine", "statsNetwork", "statsSpeed"}) {
        d->record(name, QString("stats.") + name);
    }
    d->shoot("panel-stats.png");
    d->click("statsButton");
    d->check(!d->shows("statsPanel"), "pressing it again closes it");
}

void panelAndPicture()
{
    d->click("audioButton");
    const long toggles = engineCalls("toggle");
    clickAt(pointIn("playerSurface", 0.3, 0.3));
    d->check(!d->shows("audioPanel") && engineCalls("toggle") == toggles,
             "a click on the picture closes the panel without toggling");
    d->click("subtitlesButton");
    d->key(Qt::Key_Space);
    d->check(d->shows("subtitlePanel") && engineCalls("toggle") == toggles + 1,
             "space toggles with a panel open and keeps it");
    d->key(Qt::Key_Escape);
    d->check(!d->shows("subtitlePanel") && !film().tornDown(), "escape closes the panel only");
    d->key(Qt::Key_Space); // playing again
}

// In a right-to-left button the symbol sits right of the title, drawn as it is (not mirrored).
bool symbolLeads(const QString& button, const QString& symbol)
{
    QQuickItem* b = d->item(button);
    QQuickItem* row = b ? b->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!row || row->childItems().size() < 2) return false;
    QQuickItem* icon = row->childItems()[0];
    QQuickItem* title = row->childItems()[1];
    return icon->property("symbol").toString() == symbol && !icon->property("mirror").toBool() &&
        icon->mapToScene(QPointF(0, 0)).x() > title->mapToScene(QPointF(title->width(), 0)).x();
}

// A picture laid over the screen's black backdrop, beneath everything else on it, where a film's
// frame shows: all white, or colour bars.
const QByteArray kWhitePicture = "import QtQuick\nRectangle { color: \"white\" }\n";
const QByteArray kColourBars = R"(
import QtQuick
Item {
    id: bars
    Repeater {
        model: ["#ffffff", "#ffff00", "#00ffff", "#00ff00", "#ff00ff", "#ff0000", "#0000ff"]
        Rectangle {
            required property int index
            required property string modelData
            x: index * bars.width / 7
            width: Math.ceil(bars.width / 7)
            height: bars.height
            color: modelData
        }
    }
}
)";

QQuickItem* layPicture(QQmlEngine& engine, const QByteArray& qml)
{
    QQuickItem* screen = d->item("playerSurface") ? d->item("playerSurface")->parentItem() : nullptr;
    if (!screen) return nullptr;
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    auto* picture = qobject_cast<QQuickItem*>(component.create());
    if (!picture) return nullptr;
    picture->setParentItem(screen);
    picture->setSize(screen->size());
    // Where the video's own picture is drawn: above the video surface, which paints black where
    // it has no picture, and under the subtitles and the controls.
    QQuickItem* video = d->item("playerVideo");
    if (!video) return nullptr;
    picture->stackAfter(video);
    return picture;
}

// The side panels over a bright picture, photographed for their contrast.
void panelsOverBrightPictures(QQmlEngine& engine)
{
    for (const auto& [name, qml] : {std::pair{"white", kWhitePicture}, std::pair{"bars", kColourBars}}) {
        const QString prefix = QString("bright-%1.").arg(name);
        std::unique_ptr<QQuickItem> picture(layPicture(engine, qml));
        d->check(picture != nullptr, "a bright picture lies under the controls");
        moveTo(pointIn("playerSurface", 0.5, 0.45));
        // The top bar's subtitle notice (subtitles are already off: only the notice comes back).
        film().turnOffSubs();
        d->check(d->await("subtitleMessage"), "the subtitle notice shows over a bright picture");
        QTest::qWait(300); // its fade-in
        d->record("subtitleMessage", prefix + "notice.subtitleMessage");
        d->shoot(QByteArray("notice-" + QByteArray(name) + ".png").constData());
        d->click("statsButton");
        d->check(d->await("statsPanel"), "the statistics panel opens over a bright picture");
        QTest::qWait(300);
        for (const char* line : {"statsSource", "statsEngine", "statsNetwork", "statsSpeed"}) {
            for (const char* part : {"Label", "Value"})
                d->record(QString(line) + part, prefix + "stats." + line + part);
        }
        d->shoot(QByteArray("panel-stats-" + QByteArray(name) + ".png").constData());
        d->click("statsButton");
        d->click("audioButton");
        d->check(d->await("audioPanel"), "the audio panel opens over a bright picture");
        QTest::qWait(300);
        for (const char* row : {"audioRow0", "audioRow1"}) d->record(row, prefix + "audio." + row);
        d->shoot(QByteArray("panel-audio-" + QByteArray(name) + ".png").constData());
        d->key(Qt::Key_Escape);
        d->check(!d->shows("audioPanel"), "escape closes it");
    }
}

void errorOverlay()
{
    playback->engine().phase = brisen::PlaybackPhase::error("decode failed");
    d->check(d->waitFor([] { return film().errorText().has_value() && film().showLoader(); }, 2000),
             "the engine's failure reaches the model");
    d->check(d->await("retryButton"), "the error shows its buttons");
    QTest::qWait(300);
    for (const char* name : {"loaderStatus", "loaderTitle", "nextSourceButton", "retryButton", "errorBackButton"}) {
        d->record(name, QString("error.") + name);
    }
    d->check(d->item("loadingSpinner") == nullptr, "no spinner on an error");
    d->check(symbolLeads("errorBackButton", "chevron.left") && symbolLeads("retryButton", "arrow.clockwise"),
             "each button's symbol leads at its right, the back chevron pointing left");
    d->shoot("error.png");
    const long toggles = engineCalls("toggle");
    clickAt(pointIn("loadingOverlay", 0.5, 0.2));
    d->check(engineCalls("toggle") == toggles, "a click on the error overlay does not toggle");
    // The error stopped the item and dropped its engine: retry loads it on a new one.
    const std::size_t engines = playback->rig.ownEngines.size();
    d->click("retryButton");
    d->check(film().activeIndex() == 1 && playback->rig.ownEngines.size() == engines + 1 &&
                 playback->engine().loads.size() == 1 && !playback->engine().loads.back().start &&
                 !film().errorText(),
             "retry plays the same source from the start");
    playback->play();
    d->check(d->waitFor([] { return !film().showLoader(); }, 3000), "it plays again");
}

void upNext()
{
    d->check(film().nextEpisode().has_value() && film().nextEpisode()->episode == 4, "the next episode is known");
    playback->engine().time = kDuration - 15;
    d->check(d->await("upNextCard"), "the up-next card shows near the end");
    QTest::qWait(300);
    d->record("upNextEpisodeLine", "upnext.line");
    d->record("upNextPlayButton", "upnext.play");
    d->record("upNextCancelButton", "upnext.cancel");
    d->check(d->item("playerChrome") == nullptr, "the chrome is absent while the card shows");
    d->shoot("upnext.png");
    d->click("upNextCancelButton");
    d->check(!film().upNextActive() && !d->shows("upNextCard"), "cancel removes the card");
}

// The film's screen is left and a live channel's opens on the same window: channel 2 of three.
PlayerModel& openLiveChannel(QQuickWindow& window)
{
    film().teardown();
    std::vector<LiveChannel> channels;
    for (int i = 0; i < 3; ++i) {
        LiveChannel c;
        c.id = c.streamUrl = QStringLiteral("https://live.example/%1.m3u8").arg(i);
        c.name = QStringLiteral("Channel %1").arg(i);
        channels.push_back(c);
    }
    playback->rig.env->liveSession().setChannels(channels);
    playback->rig.env->liveSession().setIndex(1);
    PlayRoute route;
    route.title = QStringLiteral("TV");
    route.isLive = true;
    route.directUrl = channels[1].streamUrl;
    playback->live =
        std::make_unique<PlayerModel>(PlaybackTarget::fromRoute(route), *playback->rig.env, playback->rig.services());
    QQmlProperty::write(&window, QStringLiteral("player"), QVariant::fromValue(playback->live.get()));
    playback->live->start();
    playback->rig.current().snapshot(PlaybackStatus::playing);
    return *playback->live;
}

void liveChannel()
{
    PlayerModel& live = openLiveChannel(*d->window());
    moveTo(pointIn("playerSurface", 0.5, 0.5));
    d->check(d->await("liveBadge"), "a live channel shows the live badge");
    d->check(!d->item("scrubber") && !d->item("subtitlesButton") && !d->item("speedButton"),
             "no bar, subtitles or speed button on a live channel");
    d->record("liveBadge", "live.badge");
    d->record("channelDownButton", "live.down");
    d->shoot("live.png");
    d->check(live.activeIndex() == 1, "the chosen channel plays");
    d->key(Qt::Key_Up);
    const int up = live.activeIndex();
    d->key(Qt::Key_Down);
    d->check(up == 2 && live.activeIndex() == 1, "up and down change the channel");

    // The system player names the picture's height: the statistics show the resolution.
    playback->rig.current().showPicture(1080);
    d->click("statsButton");
    d->check(d->await("statsPanel"), "the statistics panel opens on a live channel");
    QTest::qWait(300);
    d->record("statsResolution", "live.statsResolution");
    d->shoot("panel-stats-live.png");
    d->click("statsButton");
    d->check(!d->shows("statsPanel"), "and closes");
}

void close()
{
    d->key(Qt::Key_Escape);
    d->check(playback->live->tornDown() && d->window()->property("closedCount").toInt() == 1,
             "escape without a panel tears down and closes");
}
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    qInstallMessageHandler(countQmlWarnings);
    vezl::test::ScreenDriver::prepareApplication();
    vezl::test::ScreenDriver driver(QString::fromLocal8Bit(argv[1]));
    d = &driver;

    Playback model;
    playback = &model;

    QQmlApplicationEngine qml;
    if (!driver.openWindow(qml, kWindow,
                           {{"player", QVariant::fromValue(model.film.get())},
                            {"prefs", QVariant::fromValue<QObject*>(&model.rig.env->prefs())}})) {
        return 3;
    }
    // The panel's window is made by the engine of the window that shows the player, as the
    // player page hands it in.
    QQmlComponent pipWindow(&qml, vezl::test::pipWindowUrl());
    model.rig.pip.setWindow(&pipWindow);
    loading();
    playing();
    scrubber();
    keys();
    autoHide();
    subtitlePanel();
    embeddedSubtitles();
    choicePanels();
    panelAndPicture();
    panelsOverBrightPictures(qml);
    errorOverlay();
    upNext();
    liveChannel();
    close();
    driver.check(qmlWarnings == 0, "no QML warnings");
    return driver.finish();
}
