#include "tests/qml/ScreenshotKit.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {
const QString kLiveOut = QStringLiteral(VEZL_BINARY_DIR "/screenshots/livetv");

QJsonObject liveGeometry()
{
    QFile file(kLiveOut + "/livetv-geometry.json");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}
} // namespace

using namespace vezl::test;

// Runs the window under Xvfb over a loopback channel list of 3,000 entries with three live HLS
// streams ffmpeg makes meanwhile (one AES-128 encrypted), and drives the live-TV section into
// the player with real input (build/screenshots/livetv): the program checks each step itself
// (a list enabled while the section asks for one loads at once, search, play, zap up and down,
// each channel's picture moving); here the laid-out page is checked on its screenshots.
TEST(LiveTVScreenshots, BrowseSearchPlayAndZapUnderARealDisplay)
{
    const ScreenRun run = runScreens(LIVETV_SCREENS, kLiveOut, 300000);
    if (!run.available) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(run.ran) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QJsonObject g = liveGeometry();

    // Right to left: the title at the right, the search field at the left; the rail's first
    // tile at the right of its second, 180 wide and 14 apart, the rail title over the first.
    EXPECT_GT(rectOf(g, "header.title").left(), rectOf(g, "header.search").right());
    const QRectF t0 = rectOf(g, "rail0.tile0"), t1 = rectOf(g, "rail0.tile1");
    EXPECT_NEAR(t0.width(), 180, 0.5);
    EXPECT_NEAR(t0.left() - t1.right(), 14, 0.5);
    EXPECT_NEAR(rectOf(g, "rail0.title").right() - 36, t0.right(), 1); // the title's padding

    // A hovered tile's logo box grows by 4 % about its centre.
    const QRectF tile = rectOf(g, "hover.tile"), box = rectOf(g, "hover.box");
    EXPECT_NEAR(box.width(), tile.width() * 1.04, 0.5);
    EXPECT_NEAR(box.center().x(), tile.center().x(), 0.5);

    // The favourite heads the page in its own rail and wears a red star in its top trailing
    // corner, the left one in this right-to-left page.
    const QImage favorite(kLiveOut + "/livetv-favorite.png");
    ASSERT_FALSE(favorite.isNull());
    const QRectF fav = rectOf(g, "favorite.tile"), star = rectOf(g, "favorite.star");
    EXPECT_NEAR(star.left() - fav.left(), 7, 1);
    EXPECT_NEAR(star.top() - fav.top(), 7, 1);
    EXPECT_GT(redIn(favorite, star.toAlignedRect()), 5);

    // The picture of the encrypted channel is on screen (decrypted, not black or noise-grey).
    const QImage encrypted(kLiveOut + "/livetv-playing-3-encrypted.png");
    ASSERT_FALSE(encrypted.isNull());
    EXPECT_GT(inkIn(encrypted, rectOf(g, "video").toAlignedRect().adjusted(100, 100, -100, -100)), 1000);
}
