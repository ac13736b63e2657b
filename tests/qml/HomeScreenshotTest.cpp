#include "tests/qml/ScreenshotKit.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {
const QString kHomeOut = QStringLiteral(VEZL_BINARY_DIR "/screenshots/home");

QJsonObject homeGeometry()
{
    QFile file(kHomeOut + "/home-geometry.json");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}
} // namespace

using namespace vezl::test;

// Runs the window under Xvfb against a loopback catalogue and drives the home page with real
// input (build/screenshots/home): the spinner while loading, then the hero, continue watching
// and the rails right to left, the rank beside its poster, a hovered card lit red.
TEST(HomeScreenshots, LoadingFullPageAndHoveredCardUnderARealDisplay)
{
    const ScreenRun run = runScreens(HOME_SCREENS, kHomeOut, 240000);
    if (!run.available) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(run.ran) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QJsonObject g = homeGeometry();

    // Loading: a spinner centred across the page, nothing else drawn above it.
    const QImage loading(kHomeOut + "/home-loading.png");
    ASSERT_FALSE(loading.isNull());
    const QRectF spinner = rectOf(run.geometry, "spinner");
    EXPECT_NEAR(spinner.center().x(), loading.width() / 2.0, 2);
    EXPECT_GT(inkIn(loading, spinner.toAlignedRect()), 20);

    const QImage full(kHomeOut + "/home-full.png");
    ASSERT_FALSE(full.isNull());
    // The ranked rail reads right to left: tile 1 at the right of tile 2, the rank on the
    // leading (right) side of its poster, overlapping it by 22 points.
    const QRectF t0 = rectOf(g, "rank.tile0"), t1 = rectOf(g, "rank.tile1");
    EXPECT_GT(t0.x(), t1.x());
    const QRectF number = rectOf(g, "rank.number0"), poster = rectOf(g, "rank.poster0");
    EXPECT_GT(number.center().x(), poster.center().x());
    EXPECT_NEAR(number.left(), poster.right() - 22, 1);
    // The digit is drawn beside the poster, red at its foot and not at its top. (Its foot is
    // its baseline, above the bottom of the text's box by the font's descent.)
    const QRect beside(int(poster.right() + 4), int(number.top()), int(number.right() - poster.right() - 8),
                       int(number.height()));
    const QRect top(beside.x(), beside.y(), beside.width(), beside.height() / 3);
    EXPECT_GT(redIn(full, beside), 20);
    EXPECT_EQ(redIn(full, top), 0);
    // The poster is painted (a coloured JPEG, not the placeholder).
    const QRgb posterPixel = full.pixel(poster.center().toPoint());
    EXPECT_GT(std::max({qRed(posterPixel), qGreen(posterPixel), qBlue(posterPixel)}), 100);

    // The hero: title on the leading (right) side, the indicators on the trailing (left) side,
    // the selected one wide and red.
    const QRectF hero = rectOf(g, "hero");
    EXPECT_GT(rectOf(g, "hero.title").right(), hero.center().x());
    // One stack against the leading edge, 36 in: the title, the overview and the action row
    // (the button first, then the pills) all end there.
    const QRectF heroTitle = rectOf(g, "hero.title"), details = rectOf(g, "hero.details");
    EXPECT_NEAR(heroTitle.right(), hero.right() - 36, 1);
    for (const char* key : {"hero.overview", "hero.details"})
        EXPECT_NEAR(rectOf(g, key).right(), heroTitle.right(), 1) << key << " keeps to the leading edge";
    EXPECT_NEAR(rectOf(g, "hero.rating").right(), details.left() - 12, 1) << "the rating follows the button";
    EXPECT_GT(inkIn(full,
                    QRect(int(heroTitle.right() - 60), int(rectOf(g, "hero.overview").top()), 60,
                          int(rectOf(g, "hero.overview").height()))),
              20)
        << "the overview's first words are drawn at the leading edge";
    const QRectF i0 = rectOf(g, "hero.indicator0"), i1 = rectOf(g, "hero.indicator1");
    EXPECT_LT(i0.right(), hero.center().x());
    EXPECT_NEAR(i0.width(), 22, 1);
    EXPECT_NEAR(i1.width(), 7, 1);
    EXPECT_TRUE(isRed(full.pixel(i0.center().toPoint())));

    // Continue watching: the episode's bar half filled from the left; the film whose position
    // is not a number shows an empty bar.
    EXPECT_GT(rectOf(g, "continue.card0").x(), rectOf(g, "continue.card1").x());
    const QRectF bar = rectOf(g, "continue.bar0"), fill = rectOf(g, "continue.fill0");
    EXPECT_DOUBLE_EQ(fill.x(), bar.x());
    EXPECT_NEAR(fill.width(), bar.width() / 2, 1);
    EXPECT_NEAR(rectOf(g, "continue.fill1").width(), 0, 0.01);
    EXPECT_TRUE(isRed(full.pixel(QPoint(int(bar.x() + 10), int(bar.center().y())))));
    EXPECT_FALSE(isRed(full.pixel(QPoint(int(bar.right() - 10), int(bar.center().y())))));

    // The hovered card: grown by 5 % and lit by a red glow below it.
    const QImage hover(kHomeOut + "/home-hover.png");
    ASSERT_FALSE(hover.isNull());
    const QRectF card = rectOf(g, "hover.card"), face = rectOf(g, "hover.face");
    EXPECT_NEAR(face.width(), card.width() * 1.05, 1.5);
    const QRect below(int(card.x() + 20), int(face.bottom() + 2), int(card.width() - 40), 12);
    int glow = 0;
    for (int y = below.top(); y <= below.bottom(); ++y) {
        for (int x = below.left(); x <= below.right(); ++x) {
            const QRgb p = hover.pixel(x, y);
            glow += qRed(p) > qGreen(p) + 12 && qRed(p) > qBlue(p) + 12;
        }
    }
    EXPECT_GT(glow, below.width() * below.height() / 3) << "the glow under the card is red";
}
