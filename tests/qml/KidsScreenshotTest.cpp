#include "tests/qml/ScreenshotKit.h"

#include <gtest/gtest.h>

namespace {
const QString kKidsOut = QStringLiteral(VEZL_BINARY_DIR "/screenshots/kids");
} // namespace

using namespace vezl::test;

// Runs the window under Xvfb over a loopback dubbed catalogue and drives the kids shell with real
// input (build/screenshots/kids): the program checks each step itself (the gate into the kids
// shell, the add-on explanation, paging with repeated ids, search, chips, a series page and
// back, My List, a film playing); here the laid-out pages are checked on their screenshots.
TEST(KidsScreenshots, BrowsePageSearchOpenAndPlayUnderARealDisplay)
{
    const ScreenRun run = runScreens(KIDS_SCREENS, kKidsOut, 300000);
    if (!run.available) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(run.ran) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QJsonObject& g = run.geometry;

    // Right to left: the badge right of the tabs, browse right of My List, the chip at the left.
    EXPECT_GT(rectOf(g, "bar.badge").left(), rectOf(g, "bar.tabBrowse").right());
    EXPECT_GT(rectOf(g, "bar.tabBrowse").left(), rectOf(g, "bar.tabMyList").right());
    EXPECT_GT(rectOf(g, "bar.tabMyList").left(), rectOf(g, "bar.chip").right());

    // The bar's spacing: 12 points after the badge and 10 before the profile chip (plus the bar's
    // 2 between items), both counted on the leading side of what follows.
    EXPECT_NEAR(rectOf(g, "bar.badge").left() - rectOf(g, "bar.tabBrowse").right(), 12 + 2, 0.5);
    EXPECT_NEAR(rectOf(g, "bar.tabMyList").left() - rectOf(g, "bar.chip").right(), 10 + 2, 0.5);
    EXPECT_NEAR(rectOf(g, "series.back").left() - rectOf(g, "series.tabBrowse").right(), 8 + 2, 0.5);

    // The shared profile chip: the avatar (26, its symbol 12) on the leading side, the name, then
    // the up-down chevron at the trailing end, 8 in from the capsule's ends.
    const QRectF chip = rectOf(g, "bar.chip"), avatar = rectOf(g, "bar.chipAvatar");
    const QRectF chevron = rectOf(g, "bar.chipChevron"), name = rectOf(g, "bar.chipName");
    EXPECT_EQ(avatar.size(), QSizeF(26, 26));
    EXPECT_EQ(rectOf(g, "bar.chipSymbol").size(), QSizeF(12, 12));
    EXPECT_NEAR(chip.right() - avatar.right(), 8, 0.5);
    EXPECT_NEAR(chevron.width(), 8, 0.5);
    EXPECT_NEAR(chevron.left() - chip.left(), 8, 0.5);
    EXPECT_NEAR(avatar.left() - name.right(), 7, 0.5);
    EXPECT_NEAR(name.left() - chevron.right(), 7, 0.5);
    const QImage bar(kKidsOut + "/kids-addon-needed.png");
    ASSERT_FALSE(bar.isNull());
    EXPECT_GT(countIn(bar, name.toAlignedRect(), [](QRgb p) { return qGray(p) > 120; }), 20) << "the name is drawn";
    EXPECT_EQ(countIn(bar, name.toAlignedRect(), [](QRgb p) { return qGray(p) > 200; }), 0) << "in the muted ink";
    EXPECT_GT(countIn(bar, chevron.toAlignedRect(), [](QRgb p) { return qGray(p) > 60; }), 4) << "the chevron is drawn";

    // The tabs: the selected title in the ink colour over a red underline, the other muted and
    // without one until the pointer rests on it; the underline stays with the selection.
    const QRect browseTab = rectOf(g, "tabs.browse").toAlignedRect(),
                listTab = rectOf(g, "tabs.myList").toAlignedRect();
    // The title in the ink colour has pixels brighter than the muted colour can give (anti-aliased
    // text never passes its colour); the underline is the pure brand red, not a glyph's fringe.
    const auto brightIn = [](const QImage& image, const QRect& area) {
        return countIn(image, area, [](QRgb p) { return qGray(p) > 200; });
    };
    const auto underlineIn = [](const QImage& image, const QRect& area) {
        return countIn(image, area, [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 50 && qBlue(p) < 60; });
    };
    const struct {
        const char* shot;
        bool browseSelected;
        bool otherHovered;
    } tabShots[] = {{"kids-tabs-browse.png", true, false},
                    {"kids-tabs-browse-hover.png", true, true},
                    {"kids-tabs-mylist.png", false, false},
                    {"kids-tabs-mylist-hover.png", false, true}};
    for (const auto& t : tabShots) {
        SCOPED_TRACE(t.shot);
        const QImage shot(kKidsOut + "/" + t.shot);
        ASSERT_FALSE(shot.isNull());
        const QRect selected = t.browseSelected ? browseTab : listTab;
        const QRect other = t.browseSelected ? listTab : browseTab;
        EXPECT_GT(brightIn(shot, selected), 15) << "the selected title is in the ink colour";
        EXPECT_GT(underlineIn(shot, selected), 20) << "the selected tab has the red underline";
        EXPECT_EQ(underlineIn(shot, other), 0) << "the other tab has none";
        if (t.otherHovered)
            EXPECT_GT(brightIn(shot, other), 15) << "the hovered title is in the ink colour";
        else
            EXPECT_EQ(brightIn(shot, other), 0) << "the other title is muted";
    }

    // A search while a page loads keeps the paging spinner under its results.
    EXPECT_FALSE(QImage(kKidsOut + "/kids-search-paging.png").isNull());

    // The chips lead from the right, the search field sits at the left, 36 from the edges.
    const QRectF cartoon = rectOf(g, "browse.chipCartoon"), movies = rectOf(g, "browse.chipMovies");
    const QRectF search = rectOf(g, "browse.search");
    EXPECT_GT(cartoon.left(), movies.right());
    EXPECT_NEAR(cartoon.left() - movies.right(), 16, 0.5);
    EXPECT_NEAR(search.left(), 36, 0.5);
    EXPECT_GT(movies.left(), search.right());

    // Tiles: 152 wide, the first at the right of the second, the poster 214 high with its title.
    const QRectF t0 = rectOf(g, "browse.tile0"), t1 = rectOf(g, "browse.tile1");
    EXPECT_NEAR(t0.width(), 152, 0.5);
    EXPECT_GT(t0.left(), t1.right());
    EXPECT_GT(t0.height(), 214 + 8);
    EXPECT_NEAR(t0.top(), t1.top(), 0.5);

    // A tile without a poster shows the placeholder, not nothing; a poster shows its colour.
    const QImage grid(kKidsOut + "/kids-catalogue.png");
    ASSERT_FALSE(grid.isNull());
    const QRect missing = rectOf(g, "browse.tileNoPoster").toAlignedRect().adjusted(10, 10, -10, -60);
    const QRect shown = t0.toAlignedRect().adjusted(10, 10, -10, -60);
    EXPECT_GT(countIn(grid, shown, [](QRgb p) { return qMax(qRed(p), qMax(qGreen(p), qBlue(p))) > 120; }),
              shown.width() * shown.height() / 2);
    EXPECT_GT(countIn(grid, missing, [](QRgb p) { return qGray(p) > 12; }), missing.width() * missing.height() / 2);

    // The series page: poster and title at the right, the back button in the bar.
    const QRectF poster = rectOf(g, "series.poster"), title = rectOf(g, "series.title");
    EXPECT_NEAR(poster.width(), 150, 0.5);
    EXPECT_NEAR(poster.height(), 210, 0.5);
    EXPECT_GT(poster.left(), title.right());
    EXPECT_GT(rectOf(g, "series.episode0").left(), rectOf(g, "series.episode1").right());
    EXPECT_LT(rectOf(g, "series.back").bottom(), rectOf(g, "addon.view").top()); // in the bar, over the pages

    // The explanation is centred in the window under the bar.
    const QRectF button = rectOf(g, "addon.button");
    EXPECT_NEAR(button.center().x(), rectOf(g, "addon.view").center().x(), 1);
}
