// The text subtitle overlay drawn for real on the offscreen platform: a two-line Arabic cue over
// a mid-grey picture, with the box and the outline ring on. The picture is saved to
// <build>/tests/qml/screenshots/subtitle-overlay.png for a reviewer.
#include "app/Data/Subs/BitmapSubtitleCue.h"
#include "tests/qml/QuickItems.h"
#include "app/Data/Subs/SubtitleCue.h"
#include "platform/System/FontRegistry.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QmlHarness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <vector>

#include "VezlQmlPlugins.h"

using vezl::test::findItem;

namespace {

const QColor kPicture(108, 122, 137);

// Runs of columns that hold at least one pixel passing `ink`, between rows top and bottom.
std::vector<std::pair<int, int>> inkRuns(const QImage& image, QRect area, bool (*ink)(QRgb))
{
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    for (int x = area.left(); x <= area.right() + 1; ++x) {
        bool any = false;
        for (int y = area.top(); x <= area.right() && y <= area.bottom() && !any; ++y) any = ink(image.pixel(x, y));
        if (any && start < 0) start = x;
        if (!any && start >= 0) {
            runs.emplace_back(start, x - 1);
            start = -1;
        }
    }
    return runs;
}

bool isWhite(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }
bool isBlack(QRgb p) { return qRed(p) < 20 && qGreen(p) < 20 && qBlue(p) < 20; }

// Rows holding white text, as bands [first, last].
std::vector<std::pair<int, int>> textBands(const QImage& image, QRect area)
{
    std::vector<std::pair<int, int>> bands;
    int start = -1;
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        bool any = false;
        for (int x = area.left(); y <= area.bottom() && x <= area.right() && !any; ++x)
            any = isWhite(image.pixel(x, y));
        if (any && start < 0) start = y;
        if (!any && start >= 0) {
            bands.emplace_back(start, y - 1);
            start = -1;
        }
    }
    return bands;
}

struct Render {
    vezl::test::QmlHarness harness;
    QQuickWindow* window = nullptr;
    QQuickItem* overlay = nullptr;

    explicit Render(const char* overlayType = "SubtitleOverlay")
    {
        // The offscreen platform has no GPU: the software scene graph draws what grabWindow reads.
        static const bool software = [] {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            return true;
        }();
        Q_UNUSED(software);
        plat::FontRegistry::registerDirectory(
            QStringLiteral(VEZL_SOURCE_DIR "/third_party/npm/node_modules/@ibm/plex-sans-arabic/fonts/complete/woff"));
        harness.engine().addImportPath(QStringLiteral("qrc:/qt/qml"));
        window = qobject_cast<QQuickWindow*>(harness.loadText(QString::fromLatin1(R"(import QtQuick
import QtQuick.Window
import Vezl.UI
Window {
    width: 900
    height: 420
    visible: true
    color: "#6c7a89"
    %1 {
        objectName: "overlay"
        anchors.fill: parent
    }
})")
                                                                  .arg(QLatin1String(overlayType))
                                                                  .toUtf8()));
        if (window) overlay = findItem(window->contentItem(), QStringLiteral("overlay"));
    }
};

} // namespace

TEST(SubtitleOverlayRender, TwoArabicLinesRightToLeftShapedOnABoxWithAnOutline)
{
    Render r;
    ASSERT_NE(r.overlay, nullptr) << r.harness.warnings().join('\n').toStdString();
    r.overlay->setProperty("baseFontSize", 40);
    r.overlay->setProperty("boxOpacity", 0.6);
    r.overlay->setProperty("outline", true);
    r.overlay->setProperty("bottomInset", 30);
    r.overlay->setProperty("horizontalInset", 40);
    // The first line is ordinary text; the second is built to show its direction: a long
    // stretched word (tatweels) read first, then a lone alef. Both come wrapped in the
    // right-to-left embedding the subtitle pipeline adds.
    const QString first = QStringLiteral("\u202Bمرحبا بكم\u202C");
    const QString second = QStringLiteral("\u202Bــــــــــــــــ ا\u202C");
    r.overlay->setProperty("cues", QVariant::fromValue(QList<vezl::SubtitleCue>{{0, 10000, first + '\n' + second}}));
    r.overlay->setProperty("positionMs", 5000);
    QQuickItem* box = findItem(r.overlay, "subtitleBox");
    ASSERT_NE(box, nullptr);
    vezl::test::waitUntil([&] { return box->opacity() == 1.0; }, std::chrono::seconds(5));
    vezl::test::spinFor(std::chrono::milliseconds(50));
    const QImage image = r.window->grabWindow();
    ASSERT_FALSE(image.isNull());
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(folder);
    image.save(folder + "/subtitle-overlay.png");
    EXPECT_TRUE(r.harness.warnings().isEmpty()) << r.harness.warnings().join('\n').toStdString();

    const QRectF b = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    // The box sits at the bottom, centred, 30 points up; black at 0.6 over the picture.
    EXPECT_NEAR(b.bottom(), 420 - 30, 1);
    EXPECT_NEAR(b.center().x(), 450, 1);
    const QRgb inBox = image.pixel(int(b.left()) + 4, int(b.center().y()));
    const QRgb outside = image.pixel(int(b.left()) - 8, int(b.center().y()));
    EXPECT_NEAR(qRed(outside), kPicture.red(), 3);
    EXPECT_NEAR(qRed(inBox), kPicture.red() * 0.4, 6);
    EXPECT_NEAR(qBlue(inBox), kPicture.blue() * 0.4, 6);

    const QRect area = b.toAlignedRect().adjusted(2, 2, -2, -2);
    const auto bands = textBands(image, area);
    ASSERT_EQ(bands.size(), 2u) << "two lines of white text";
    // Contrast: black outline pixels lie right beside the white letters.
    const QRect lineOne(area.left(), bands[0].first - 3, area.width(), bands[0].second - bands[0].first + 7);
    int black = 0;
    for (int y = lineOne.top(); y <= lineOne.bottom(); ++y)
        for (int x = lineOne.left(); x <= lineOne.right(); ++x) black += isBlack(image.pixel(x, y));
    EXPECT_GT(black, 200);

    // Shaped: joined letters make few ink runs ("مر", "حبا", "بكم"), where eight separate
    // letters would make eight.
    const auto words =
        inkRuns(image, QRect(area.left(), bands[0].first, area.width(), bands[0].second - bands[0].first + 1), isWhite);
    EXPECT_GE(words.size(), 2u);
    EXPECT_LE(words.size(), 5u);

    // Right to left: the stretched word (read first) is on the right, the alef on the left.
    const auto second_runs =
        inkRuns(image, QRect(area.left(), bands[1].first, area.width(), bands[1].second - bands[1].first + 1), isWhite);
    ASSERT_GE(second_runs.size(), 2u);
    const auto widthOf = [](const std::pair<int, int>& run) { return run.second - run.first + 1; };
    EXPECT_GT(widthOf(second_runs.back()), 4 * widthOf(second_runs.front()));
}

TEST(SubtitleOverlayRender, APictureCueIsStretchedIntoItsRectangle)
{
    Render r("BitmapSubtitleOverlay");
    ASSERT_NE(r.overlay, nullptr) << r.harness.warnings().join('\n').toStdString();
    QImage picture(40, 10, QImage::Format_ARGB32);
    picture.fill(QColor(250, 220, 0));
    r.overlay->setProperty(
        "cues",
        QVariant::fromValue(QList<vezl::BitmapSubtitleCue>{{1, 1000, 2000, picture, QRectF(0.1, 0.8, 0.8, 0.1)}}));
    r.overlay->setProperty("positionMs", 1500);
    vezl::test::spinFor(std::chrono::milliseconds(50));
    const QImage image = r.window->grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(r.harness.warnings().isEmpty()) << r.harness.warnings().join('\n').toStdString();
    // 900 x 420: the picture covers x 90..810 and y 336..378.
    const auto isYellow = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 180 && qBlue(p) < 60; };
    EXPECT_TRUE(isYellow(image.pixel(92, 338)));
    EXPECT_TRUE(isYellow(image.pixel(807, 376)));
    EXPECT_TRUE(isYellow(image.pixel(450, 357)));
    EXPECT_FALSE(isYellow(image.pixel(86, 357)));
    EXPECT_FALSE(isYellow(image.pixel(450, 332)));
    EXPECT_FALSE(isYellow(image.pixel(450, 382)));

    r.overlay->setProperty("positionMs", 2000); // shown up to, not at, the end
    vezl::test::spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(isYellow(r.window->grabWindow().pixel(450, 357)));
}
