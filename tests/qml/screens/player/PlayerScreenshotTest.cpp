#include "tests/qml/ScreenshotKit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <map>

#include <gtest/gtest.h>

namespace {
// Where a reviewer finds the screenshots.
const QString kShown = QStringLiteral(VEZL_BINARY_DIR "/screenshots/player");

// The suite's tests share one run of the program, into a folder of the process's own (another
// build's run may go on beside it); at the end its pictures go where a reviewer looks.
QString runFolder()
{
    return QStringLiteral(VEZL_BINARY_DIR "/screenshots/player-run-") +
        QString::number(QCoreApplication::applicationPid());
}

QImage shot(const char* file) { return QImage(runFolder() + "/" + file); }

void showRun()
{
    QDir().mkpath(kShown);
    const QDir run(runFolder());
    for (const QString& name : run.entryList(QDir::Files)) {
        QFile::remove(kShown + "/" + name);
        QFile::copy(run.filePath(name), kShown + "/" + name);
    }
    QDir(runFolder()).removeRecursively();
}
} // namespace

using namespace vezl::test;

// Runs the player screen under Xvfb with real key and mouse input (the program checks the
// model after every step) and checks the screenshots it leaves in the build folder
// (build/screenshots/player): the layout left to right, the panels and overlays right to left.
class PlayerScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { run = new ScreenRun(runScreens(PLAYER_SCREENS, runFolder(), 150000)); }
    static void TearDownTestSuite()
    {
        showRun();
        delete run;
        run = nullptr;
    }
    void SetUp() override
    {
        if (!run->available) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_TRUE(run->ran) << run->output.toStdString();
        ASSERT_EQ(run->exitCode, 0) << run->output.toStdString();
    }
    static QRect at(const char* key) { return rectOf(run->geometry, key).toAlignedRect(); }
    static ScreenRun* run;
};
ScreenRun* PlayerScreenshots::run = nullptr;

TEST_F(PlayerScreenshots, ChromeRunsLeftToRight)
{
    const QImage playing = shot("playing.png");
    ASSERT_FALSE(playing.isNull());
    // Back and title at the left, the statistics, floating and full-screen buttons at the right.
    EXPECT_LT(at("playing.closeButton").x(), at("playing.playerTitle").x());
    EXPECT_LT(at("playing.playerTitle").right(), playing.width() / 2);
    EXPECT_LT(at("playing.statsButton").x(), at("playing.pipButton").x());
    EXPECT_LT(at("playing.pipButton").x(), at("playing.fullScreenButton").x());
    EXPECT_GT(at("playing.fullScreenButton").x(), playing.width() * 3 / 4);
    EXPECT_GT(inkIn(playing, at("playing.playerTitle")), 80);
    // Times either side of the bar; the bar's played part red from its left end to 754/3120.
    EXPECT_LT(at("playing.elapsedTime").x(), at("playing.scrubber").x());
    EXPECT_GT(at("playing.totalTime").x(), at("playing.scrubber").right());
    const QRect played = at("playing.scrubberPlayed");
    EXPECT_NEAR(played.width(), at("playing.scrubber").width() * 754.0 / 3120.0, 2);
    EXPECT_GT(redIn(playing, played.adjusted(0, -1, 0, 1)), played.width());
    // The controls: transport at the left, the panel buttons at the right, in their order.
    EXPECT_LT(at("playing.seekBackButton").x(), at("playing.playPauseButton").x());
    EXPECT_LT(at("playing.playPauseButton").x(), at("playing.seekForwardButton").x());
    EXPECT_LT(at("playing.seekForwardButton").x(), at("playing.volumeCluster").x());
    EXPECT_LT(at("playing.subtitlesButton").x(), at("playing.audioButton").x());
    EXPECT_LT(at("playing.audioButton").x(), at("playing.speedButton").x());
    EXPECT_LT(at("playing.speedButton").x(), at("playing.aspectButton").x());
    EXPECT_LT(at("playing.aspectButton").x(), at("playing.sourcesButton").x());
    EXPECT_GT(inkIn(playing, at("playing.subtitleMessage")), 40);
    // A subtitle in use: the subtitles button is red, and its line shows centred above the
    // controls, clear of them.
    EXPECT_GT(redIn(playing, at("playing.subtitlesButton")), 10);
    const QRect line = at("playing.subtitleBox");
    EXPECT_GT(inkIn(playing, line), 200);
    EXPECT_NEAR(line.center().x(), playing.width() / 2, 2);
    EXPECT_NEAR(line.bottom(), playing.height() - 150, 3);
    EXPECT_LT(line.bottom(), at("playing.scrubber").top());
}

TEST_F(PlayerScreenshots, HoverLabelSitsAboveTheBarOverThePointer)
{
    const QImage hover = shot("scrubber-hover.png");
    ASSERT_FALSE(hover.isNull());
    const QRect bar = at("hover.bar");
    const QRect label = at("hover.label");
    EXPECT_LT(label.bottom(), bar.top());
    EXPECT_NEAR(label.x(), bar.x() + bar.width() / 2 - 28, 2);
    EXPECT_GT(inkIn(hover, label), 40);
    // The knob stands on the played edge.
    const QRect knob = at("hover.knob");
    EXPECT_NEAR(knob.center().x(), bar.x() + bar.width() * 754.0 / 3120.0, 2);
}

TEST_F(PlayerScreenshots, SubtitlePanelReadsRightToLeftAboveTheControls)
{
    const QImage image = shot("panel-subtitles.png");
    ASSERT_FALSE(image.isNull());
    const QRect panel = at("subs.subtitlePanel");
    EXPECT_NEAR(panel.right(), image.width() - 24, 2);
    EXPECT_NEAR(panel.width(), 400, 1);
    EXPECT_LE(panel.height(), 340);
    // Arabic first at the right, its chip red; the delay controls at the left.
    const QRect ar = at("subs.langChip_ar");
    const QRect en = at("subs.langChip_en");
    EXPECT_GT(ar.x(), en.x());
    EXPECT_GT(redIn(image, ar), 100);
    EXPECT_LT(at("subs.delayLabel").x(), en.x());
    EXPECT_GT(inkIn(image, at("subs.delayLabel")), 20);
    // Rows: the marker at the right, the label to its left.
    const QRect row = at("subs.candidateRow0");
    const QRect rightEnd(row.right() - 30, row.y(), 30, row.height());
    EXPECT_GT(redIn(image, rightEnd), 20) << "the current candidate's check marker";
    EXPECT_GT(inkIn(image, at("subs.trackRow0")), 60);
}

TEST_F(PlayerScreenshots, ChoicePanelsHaveTheirWidthsAndMarkTheCurrentRow)
{
    for (const auto& [file, key, width] : {std::tuple{"panel-audio.png", "audio.panel", 320},
                                           {"panel-speed.png", "speed.panel", 200},
                                           {"panel-sources.png", "sources.panel", 360}}) {
        const QImage image = shot(file);
        ASSERT_FALSE(image.isNull()) << file;
        const QRect panel = at(key);
        EXPECT_NEAR(panel.width(), width, 1) << file;
        EXPECT_NEAR(panel.right(), image.width() - 24, 2) << file;
        EXPECT_GT(redIn(image, panel), 30) << file << ": one row is marked";
    }
}

TEST_F(PlayerScreenshots, StatisticsLabelsAtTheRightValuesAtTheLeft)
{
    // The own engine's panel, and the resolution, which only the system player reports, on a
    // live channel's.
    for (const auto& [file, key] : {std::pair{"panel-stats.png", "stats.statsSource"},
                                    {"panel-stats.png", "stats.statsEngine"},
                                    {"panel-stats-live.png", "live.statsResolution"},
                                    {"panel-stats.png", "stats.statsNetwork"},
                                    {"panel-stats.png", "stats.statsSpeed"}}) {
        const QImage image = shot(file);
        ASSERT_FALSE(image.isNull()) << file;
        const QRect line = at(key);
        ASSERT_FALSE(line.isEmpty()) << key;
        const QRect right(line.x() + line.width() * 3 / 4, line.y(), line.width() / 4, line.height());
        const QRect left(line.x(), line.y(), line.width() / 3, line.height());
        EXPECT_GT(inkIn(image, right), 15) << key;
        EXPECT_GT(inkIn(image, left), 15) << key;
    }
}

namespace {
double luminance(QRgb p)
{
    const auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(p)) + 0.7152 * channel(qGreen(p)) + 0.0722 * channel(qBlue(p));
}

// The contrast ratio (as the web's accessibility rules reckon it, 1 to 21) of the text in
// `area` against what is behind it: the commonest colour there is the backing, the colour
// farthest from it in luminance the core of the glyphs.
double textContrast(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    if (counts.empty()) return 0;
    const QRgb backing =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    const double behind = luminance(backing);
    double text = behind;
    for (const auto& [colour, n] : counts) {
        if (std::abs(luminance(colour) - behind) > std::abs(text - behind)) text = luminance(colour);
    }
    return (std::max(text, behind) + 0.05) / (std::min(text, behind) + 0.05);
}
} // namespace

TEST_F(PlayerScreenshots, SidePanelsAndTheSubtitleNoticeStayReadableOverABrightPicture)
{
    for (const char* picture : {"white", "bars"}) {
        const QString prefix = QString("bright-%1.").arg(picture);
        const std::pair<QString, const char*> files[] = {{QString("panel-stats-%1.png").arg(picture), ".stats."},
                                                         {QString("panel-audio-%1.png").arg(picture), ".audio."},
                                                         {QString("notice-%1.png").arg(picture), ".notice."}};
        for (const auto& [file, part] : files) {
            const QImage image = shot(file.toUtf8().constData());
            ASSERT_FALSE(image.isNull()) << file.toStdString();
            // The picture shows around the panel: over black every text passes.
            int bright = 0;
            for (int y = 0; y < image.height(); y += 8)
                for (int x = 0; x < image.width(); x += 8) bright += luminance(image.pixel(x, y)) > 0.3 ? 1 : 0;
            EXPECT_GT(bright, (image.width() / 8) * (image.height() / 8) / 3) << file.toStdString();
            for (const QString& key : run->geometry.keys()) {
                if (!key.startsWith(prefix) || !key.contains(part)) continue;
                const QRect area = rectOf(run->geometry, key.toUtf8().constData()).toAlignedRect();
                ASSERT_FALSE(area.isEmpty()) << key.toStdString();
                // The least the accessibility rules ask of body text.
                EXPECT_GE(textContrast(image, area), 4.5) << key.toStdString() << " in " << file.toStdString();
            }
        }
    }
    // Every line and row was photographed.
    int measured = 0;
    for (const QString& key : run->geometry.keys()) measured += key.startsWith("bright-") ? 1 : 0;
    EXPECT_EQ(measured, 2 * (8 + 2 + 1));
}

TEST_F(PlayerScreenshots, ErrorOverlayOffersItsWaysRightToLeft)
{
    const QImage image = shot("error.png");
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(at("error.nextSourceButton").x(), at("error.retryButton").x());
    EXPECT_GT(at("error.retryButton").x(), at("error.errorBackButton").x());
    EXPECT_GT(redIn(image, at("error.loaderStatus")), 40) << "the error text is red";
    EXPECT_GT(inkIn(image, at("error.loaderTitle")), 100);
    EXPECT_LT(at("error.loaderStatus").bottom(), at("error.loaderTitle").top());
}

TEST_F(PlayerScreenshots, UpNextCardSitsAtTheBottomRight)
{
    const QImage image = shot("upnext.png");
    ASSERT_FALSE(image.isNull());
    const QRect line = at("upnext.line");
    EXPECT_NEAR(line.right(), image.width() - 48, 3);
    EXPECT_GT(line.y(), image.height() / 2);
    EXPECT_GT(at("upnext.play").x(), at("upnext.cancel").x());
    EXPECT_GT(redIn(image, at("upnext.play")), 200);
}

TEST_F(PlayerScreenshots, LiveChannelShowsItsBadgeAtTheLeft)
{
    const QImage image = shot("live.png");
    ASSERT_FALSE(image.isNull());
    const QRect badge = at("live.badge");
    EXPECT_LT(badge.x(), 40);
    EXPECT_GT(redIn(image, badge), badge.width() * badge.height() / 3);
    EXPECT_LT(at("live.down").x(), image.width() / 4);
}

TEST_F(PlayerScreenshots, LoadingAndHiddenChromeAreWritten)
{
    EXPECT_FALSE(shot("loading.png").isNull());
    const QImage hidden = shot("chrome-hidden.png");
    ASSERT_FALSE(hidden.isNull());
    // Nothing but the picture (black here) and the subtitle once the chrome is gone; the
    // subtitle moves down into the room the controls left.
    const QRect line = at("hidden.subtitleBox");
    EXPECT_GT(inkIn(hidden, line), 200);
    EXPECT_NEAR(line.bottom(), hidden.height() - 90, 3);
    EXPECT_LT(inkIn(hidden, hidden.rect()) - inkIn(hidden, line), 50);
}

TEST_F(PlayerScreenshots, EmbeddedTrackDrawsItsTextAndItsPictures)
{
    const QImage image = shot("subtitles-embedded.png");
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(inkIn(image, at("embedded.subtitleBox")), 100);
    // The picture cue stretched to its place: 40 % from the left, 10 % from the top, a fifth
    // of the width.
    const QRect overlay = at("embedded.pictures");
    const QRect picture(overlay.x() + overlay.width() * 2 / 5, overlay.y() + overlay.height() / 10, overlay.width() / 5,
                        overlay.height() * 6 / 100);
    const int yellow = countIn(image, picture.adjusted(2, 2, -2, -2),
                               [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 180 && qBlue(p) < 60; });
    EXPECT_GT(yellow, picture.width() * picture.height() * 8 / 10);
}
