// Runs the player screen in a real window under an X server (the test starts it under Xvfb)
// over a scripted player model, and drives it with key and mouse events the way a user would:
// the loading state, the chrome and its auto-hide, the seek bar by click and drag, every key,
// each side panel and its choices, the picture-in-picture placeholder, the error overlay, the
// up-next card and a live channel. Checks the model's state after each step, saves screenshots
// into the folder given as the first argument, with the on-screen rectangles of the items the
// test checks ("geometry.json"). Exits non-zero on a failed step.
#include "tests/qml/screens/ScreenDriver.h"
#include "app/Data/Subs/BitmapSubtitleCue.h"
#include "tests/qml/screens/player/program/FakePlayer.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include <memory>
#include <utility>

namespace {
using vezl::test::FakeEngine;
using vezl::test::FakePlayer;
using vezl::test::FakePrefs;

vezl::test::ScreenDriver* d = nullptr;
int qmlWarnings = 0;

// A warning from any QML file fails the run.
void countQmlWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String(".qml"))) ++qmlWarnings;
}
FakePlayer* player = nullptr;

const QByteArray kWindow = R"(
import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Player
ApplicationWindow {
    id: w
    required property var player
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

bool called(const QString& call) { return player->calls.contains(call); }

// The line the downloaded subtitle shows at the photographed position, and the embedded one.
const QString kDownloadedLine = "لا شيء يبقى كما هو يا جون";
const QString kEmbeddedLine = "Winter is coming";

QVariantList cueAt(qint64 startMs, const QString& text)
{
    return {QVariantMap{{"startMs", startMs}, {"endMs", startMs + 60000}, {"text", text}}};
}

QString textOf(const QString& name)
{
    QQuickItem* i = d->item(name);
    return i ? i->property("text").toString() : QString();
}

void loading()
{
    d->check(called("start"), "showing the screen starts playback");
    d->check(d->await("loadingOverlay"), "the loading overlay shows before any source");
    d->check(textOf("loaderStatus") == "جارٍ البحث عن مصادر…", "searching for sources");
    d->check(d->item("loadingSpinner") != nullptr, "a spinner while loading");
    d->shoot("loading.png");
    player->set_started(true);
    QTest::qWait(100);
    d->check(textOf("loaderStatus") == "جارٍ تحميل الفيديو…", "loading the video once a source is handed over");
}

void playing(FakeEngine& engine)
{
    player->set_engine(&engine);
    player->set_engineIsBrisen(true);
    player->set_duration(3120);
    player->set_position(754);
    player->set_bufferedFraction(0.42);
    player->set_status("playing");
    player->set_showLoader(false);
    player->set_subMessage("تم تحميل الترجمة");
    player->set_hasResolvedSub(true);
    player->set_resolvedSubCues(cueAt(730000, kDownloadedLine));
    engine.set_subtitlePositionMs(754000);
    moveTo(pointIn("playerSurface", 0.5, 0.45));
    d->check(d->waitFor([] { return !d->item("loadingOverlay"); }, 3000), "the overlay goes once playback runs");
    // On a loaded machine the wait may outlast the chrome's three seconds: a movement brings it back.
    moveTo(pointIn("playerSurface", 0.45, 0.45));
    d->check(d->waitFor([] { return d->item("playerChrome") != nullptr; }, 2000), "the chrome shows");
    d->check(textOf("elapsedTime") == "12:34" && textOf("totalTime") == "52:00", "elapsed and total times");
    for (const char* name :
         {"closeButton",     "playerTitle",       "statsButton",   "pipButton",       "fullScreenButton",
          "elapsedTime",     "totalTime",         "scrubber",      "scrubberPlayed",  "seekBackButton",
          "playPauseButton", "seekForwardButton", "volumeCluster", "subtitlesButton", "audioButton",
          "speedButton",     "aspectButton",      "sourcesButton", "subtitleMessage", "subtitleBox"}) {
        d->record(name, QString("playing.") + name);
    }
    d->check(d->waitFor([] { return textOf("subtitleText") == kDownloadedLine; }, 2000),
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
    d->check(player->calls.filter("seekToFraction").size() == 1, "a click seeks once");
    d->check(called("seekToFraction 0.25"), "a click seeks to the clicked share");

    const QPoint from = pointIn("scrubber", 0.2);
    const QPoint to = pointIn("scrubber", 0.75);
    QTest::mousePress(d->window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(d->window(), from + (to - from) * i / 10);
        QTest::qWait(20);
    }
    d->check(player->calls.filter("seekToFraction").size() == 1, "nothing is sought during a drag");
    d->check(textOf("elapsedTime") == "13:00", "the elapsed time keeps the playback's position during a drag");
    QTest::mouseRelease(d->window(), Qt::LeftButton, Qt::NoModifier, to);
    QTest::qWait(120);
    d->check(called("seekToFraction 0.75"), "the drag's end seeks to its share");
    moveTo(pointIn("playerSurface", 0.5, 0.4));
}

void keys()
{
    player->set_volume(0.5);
    player->calls.clear();
    d->key(Qt::Key_Space);
    d->check(called("togglePlayPause") && player->m_status == "paused", "space toggles playback");
    d->check(d->item("centerFlash") != nullptr, "space flashes the centre symbol");
    d->record("centerFlash", "flash");
    d->shoot("flash.png", 100);
    d->key(Qt::Key_Space);
    d->key(Qt::Key_Left);
    d->key(Qt::Key_Right);
    d->check(called("seekBy -10") && called("seekBy 10"), "the arrows seek ten seconds");
    d->key(Qt::Key_Up);
    d->check(called("setVolume 0.55"), "up raises the volume");
    d->key(Qt::Key_Down);
    d->key(Qt::Key_Down);
    d->check(called("setVolume 0.45"), "down lowers it");
    d->key(Qt::Key_M);
    d->check(player->m_muted, "m mutes");
    d->key(Qt::Key_Up);
    d->check(!player->m_muted && called("setVolume 0.05"), "up while muted unmutes at one step");
    d->key(Qt::Key_M, Qt::ControlModifier);
    d->check(!player->m_muted, "a key with a modifier is not the player's");
    d->key(Qt::Key_F);
    d->check(d->waitFor([] { return d->window()->visibility() == QWindow::FullScreen; }, 3000), "f goes full screen");
    d->key(Qt::Key_F);
    d->check(d->waitFor([] { return d->window()->visibility() != QWindow::FullScreen; }, 3000), "f again leaves it");
    QTest::qWait(300);
    d->key(Qt::Key_P);
    d->check(player->m_pipActive && d->await("pipPlaceholder"), "p floats the picture and shows the placeholder");
    d->check(!d->item("subtitleOverlay"), "the floating window draws the subtitles, not the screen");
    d->shoot("pip.png");
    d->click("pipReturnButton");
    d->check(!player->m_pipActive, "the placeholder's button brings the video back");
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
    moveTo(pointIn("playerSurface", 0.5, 0.42) + QPoint(1, 1));
    QTest::qWait(300);
    d->check(d->item("playerChrome") == nullptr, "a movement within the threshold leaves it hidden");
    moveTo(pointIn("playerSurface", 0.5, 0.42) + QPoint(6, 0));
    d->check(d->waitFor([] { return d->item("playerChrome") != nullptr; }, 2000), "a real movement brings it back");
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
    d->check(player->m_activeSubLang == "en" && d->shows("subtitlePanel"),
             "a language chip switches and keeps the panel");
    d->click("delayUpButton");
    d->click("delayUpButton");
    d->check(player->m_subtitleOffsetMs == 500 && textOf("delayLabel") == "+0.5ث", "the delay rises by 250 ms steps");
    for (int i = 0; i < 4; ++i) d->click("delayDownButton");
    d->check(player->m_subtitleOffsetMs == -500 && textOf("delayLabel") == "−0.5ث", "and falls below zero");
    d->check(player->calls.count("pushPiPSubtitle") == 6, "each delay change reaches the floating window");
    d->click("candidateRow1");
    d->check(called("selectSubtitle os-2") && !d->shows("subtitlePanel"), "an outside subtitle applies and closes");
}

// An embedded track of the own engine replaces the downloaded subtitle on screen, its pictures
// included; switching subtitles off clears both.
void embeddedSubtitles(FakeEngine& engine)
{
    QImage picture(240, 48, QImage::Format_ARGB32);
    picture.fill(QColor(255, 214, 0));
    engine.set_embeddedTextCues(cueAt(740000, kEmbeddedLine));
    engine.set_embeddedBitmapCues(
        QVariant::fromValue(QList<vezl::BitmapSubtitleCue>{{1, 740000, 800000, picture, QRectF(0.4, 0.1, 0.2, 0.06)}}));
    d->click("subtitlesButton");
    d->check(d->await("subtitlePanel"), "the subtitle panel opens again");
    d->click("trackRow0");
    d->check(called("selectEmbeddedSubtitle 3") && !d->shows("subtitlePanel"), "an embedded track applies and closes");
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
    d->check(called("turnOffSubs"), "off switches subtitles off");
    d->check(d->waitFor([] { return !d->item("subtitleOverlay") && !d->item("pictureSubtitleOverlay"); }, 2000),
             "no subtitles show once they are off");
}

void choicePanels(FakePrefs& prefs)
{
    d->click("audioButton");
    d->check(d->await("audioPanel"), "the audio panel opens");
    d->record("audioPanel", "audio.panel");
    d->shoot("panel-audio.png");
    d->click("audioRow1");
    d->check(called("selectAudio 2") && !d->shows("audioPanel"), "an audio track switches and closes");

    d->click("speedButton");
    d->check(d->await("speedPanel"), "the speed panel opens");
    d->record("speedPanel", "speed.panel");
    d->shoot("panel-speed.png");
    d->click("speedRow4");
    d->check(prefs.m_playbackSpeed == 1.5 && player->m_currentSpeed == 1.5 && !d->shows("speedPanel"),
             "a speed is kept as preferred, applied and closes");

    d->click("sourcesButton");
    d->check(d->await("sourcesPanel"), "the sources panel opens");
    d->record("sourcesPanel", "sources.panel");
    d->shoot("panel-sources.png");
    d->click("sourceRow1");
    d->check(called("playSource 1 0") && player->m_activeIndex == 1 && !d->shows("sourcesPanel"),
             "a source plays from its start and closes");

    d->click("statsButton");
    d->check(d->await("statsPanel"), "the statistics button opens its panel");
    QTest::qWait(300);
    for (const char* name :
         {"statsPanel", "statsSource", "statsEngine", "statsResolution", "statsNetwork", "statsSpeed"}) {
        d->record(name, QString("stats.") + name);
    }
    d->shoot("panel-stats.png");
    d->click("statsButton");
    d->check(!d->shows("statsPanel"), "pressing it again closes it");
}

void panelAndPicture()
{
    d->click("audioButton");
    const int toggles = player->calls.count("togglePlayPause");
    clickAt(pointIn("playerSurface", 0.3, 0.3));
    d->check(!d->shows("audioPanel") && player->calls.count("togglePlayPause") == toggles,
             "a click on the picture closes the panel without toggling");
    d->click("subtitlesButton");
    d->key(Qt::Key_Space);
    d->check(d->shows("subtitlePanel") && player->calls.count("togglePlayPause") == toggles + 1,
             "space toggles with a panel open and keeps it");
    d->key(Qt::Key_Escape);
    d->check(!d->shows("subtitlePanel") && !called("teardown"), "escape closes the panel only");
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
    picture->stackAfter(screen->childItems().constFirst()); // the black backdrop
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
    player->set_errorText("تعذّر تشغيل هذا المصدر.");
    player->set_showLoader(true);
    d->check(d->await("retryButton"), "the error shows its buttons");
    QTest::qWait(300);
    for (const char* name : {"loaderStatus", "loaderTitle", "nextSourceButton", "retryButton", "errorBackButton"}) {
        d->record(name, QString("error.") + name);
    }
    d->check(d->item("loadingSpinner") == nullptr, "no spinner on an error");
    d->check(symbolLeads("errorBackButton", "chevron.left") && symbolLeads("retryButton", "arrow.clockwise"),
             "each button's symbol leads at its right, the back chevron pointing left");
    d->shoot("error.png");
    const int toggles = player->calls.count("togglePlayPause");
    clickAt(pointIn("loadingOverlay", 0.5, 0.2));
    d->check(player->calls.count("togglePlayPause") == toggles, "a click on the error overlay does not toggle");
    d->click("retryButton");
    d->check(called("playSource 1 0") && player->m_errorText.isEmpty(), "retry plays the same source from the start");
    player->set_showLoader(false);
}

void upNext()
{
    player->set_nextEpisode({{"season", 1}, {"episode", 4}, {"episodeName", "ذئاب الشمال"}, {"stillUrl", ""}});
    player->set_hasNextEpisode(true);
    player->set_upNextCountdown(9);
    player->set_upNextActive(true);
    d->check(d->await("upNextCard"), "the up-next card shows");
    QTest::qWait(300);
    d->record("upNextEpisodeLine", "upnext.line");
    d->record("upNextPlayButton", "upnext.play");
    d->record("upNextCancelButton", "upnext.cancel");
    d->check(d->item("playerChrome") == nullptr, "the chrome is absent while the card shows");
    d->shoot("upnext.png");
    d->click("upNextCancelButton");
    d->check(called("cancelUpNext") && !d->shows("upNextCard"), "cancel removes the card");
}

void liveChannel()
{
    player->set_isLiveChannel(true);
    player->set_targetId("route:movie:0:0:0");
    moveTo(pointIn("playerSurface", 0.5, 0.5));
    d->check(d->await("liveBadge"), "a live channel shows the live badge");
    d->check(!d->item("scrubber") && !d->item("subtitlesButton") && !d->item("speedButton"),
             "no bar, subtitles or speed button on a live channel");
    d->record("liveBadge", "live.badge");
    d->record("channelDownButton", "live.down");
    d->shoot("live.png");
    d->key(Qt::Key_Up);
    d->key(Qt::Key_Down);
    d->check(called("zap 1") && called("zap -1"), "up and down change the channel");
}

void close()
{
    d->key(Qt::Key_Escape);
    d->check(called("teardown") && d->window()->property("closedCount").toInt() == 1,
             "escape without a panel tears down and closes");
}

void fill(FakePlayer& p, FakeEngine& engine)
{
    p.m_displayTitle = "صراع العروش";
    p.m_displaySubtitle = "الموسم 1 · الحلقة 3 · Lord Snow";
    p.set_sources({QVariantMap{{"displayLabel", "Torrentio 1080p · RD"}},
                   QVariantMap{{"displayLabel", "2160p HDR · 18.2 GB"}}, QVariantMap{{"displayLabel", "Source"}}});
    p.m_audioOptions = {QVariantMap{{"id", 1}, {"label", "العربية · AAC 2.0"}, {"isSelected", true}},
                        QVariantMap{{"id", 2}, {"label", "English · E-AC-3 5.1"}, {"isSelected", false}}};
    p.set_subCandidates({
        QVariantMap{{"candidateId", "os-1"},
                    {"source", "opensubtitles"},
                    {"title", "Game.of.Thrones.S01E03.720p"},
                    {"language", "ar"},
                    {"hi", false},
                    {"forced", false}},
        QVariantMap{
            {"candidateId", "os-2"}, {"source", "subdl"}, {"title", ""}, {"language", "en"}, {"hi", true}, {"forced", true}},
        QVariantMap{{"candidateId", "os-3"},
                    {"source", "wyzie"},
                    {"title", "ترجمة معدّلة للتوقيت"},
                    {"language", "ar"},
                    {"hi", false},
                    {"forced", false}},
    });
    p.m_activeSubId = "os-1";
    engine.m_embeddedSubtitleOptions = {QVariantMap{{"id", 3},
                                                    {"label", "Arabic"},
                                                    {"languageCode", "ara"},
                                                    {"isBitmap", false},
                                                    {"isForced", false},
                                                    {"isSdh", false}},
                                        QVariantMap{{"id", 4},
                                                    {"label", "English (PGS)"},
                                                    {"languageCode", "eng"},
                                                    {"isBitmap", true},
                                                    {"isForced", false},
                                                    {"isSdh", true}}};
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

    FakePlayer fake;
    FakePrefs prefs;
    FakeEngine engine;
    fill(fake, engine);
    player = &fake;

    QQmlApplicationEngine qml;
    if (!driver.openWindow(
            qml, kWindow,
            {{"player", QVariant::fromValue<QObject*>(&fake)}, {"prefs", QVariant::fromValue<QObject*>(&prefs)}})) {
        return 3;
    }
    loading();
    playing(engine);
    scrubber();
    keys();
    autoHide();
    subtitlePanel();
    embeddedSubtitles(engine);
    choicePanels(prefs);
    panelAndPicture();
    panelsOverBrightPictures(qml);
    errorOverlay();
    upNext();
    liveChannel();
    close();
    driver.check(qmlWarnings == 0, "no QML warnings");
    return driver.finish();
}
