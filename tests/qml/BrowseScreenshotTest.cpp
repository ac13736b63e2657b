#include "app/UI/AdaptiveGrid.h"
#include "tests/qml/ScreenshotKit.h"

#include <gtest/gtest.h>

namespace {
const QString kBrowseOut = QStringLiteral(VEZL_BINARY_DIR "/screenshots/browse");
} // namespace

using namespace vezl::test;

// Runs the window under Xvfb against a loopback catalogue and drives the categories, My List
// and search sections with real input (build/screenshots/browse); then checks that the grids
// lead from the right edge in the adaptive columns, the posters are painted, and the empty
// states and spinners sit in the middle of their area.
TEST(BrowseScreenshots, CategoriesMyListAndSearchUnderARealDisplay)
{
    const ScreenRun run = runScreens(BROWSE_SCREENS, kBrowseOut, 300000);
    if (!run.available) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(run.ran) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QJsonObject& g = run.geometry;

    const QImage grid(kBrowseOut + "/categories-grid.png");
    ASSERT_FALSE(grid.isNull());
    // The adaptive columns over the content width; the first poster at the right edge (36 in),
    // the next one a column and a gap to its left, centred in their columns.
    const vezl::GridColumns columns = vezl::adaptiveColumns(grid.width() - 72, 152, 200, 22);
    const QRectF p0 = rectOf(g, "categories.poster_0"), p1 = rectOf(g, "categories.poster_1");
    EXPECT_NEAR(p0.width(), 152, 0.5);
    EXPECT_NEAR(p0.right(), grid.width() - 36 - (columns.columnWidth - 152) / 2, 1);
    EXPECT_NEAR(p0.x() - p1.x(), columns.cellWidth, 1);
    EXPECT_DOUBLE_EQ(p0.y(), p1.y());
    // The sixth poster starts the second row when five columns fit, else it shares the first.
    const QRectF p5 = rectOf(g, "categories.poster_5");
    if (columns.count <= 5) EXPECT_NEAR(p5.y() - p0.y(), 228 + 26, 1);
    else EXPECT_DOUBLE_EQ(p5.y(), p0.y());
    const QRgb painted = grid.pixel(p0.center().toPoint());
    EXPECT_GT(std::max({qRed(painted), qGreen(painted), qBlue(painted)}), 100) << "the poster is painted";
    // The selected chips are red; the films chip leads the row from the right.
    EXPECT_TRUE(isRed(grid.pixel(rectOf(g, "categories.chip_movie").center().toPoint() + QPoint(0, 8))) ||
                redIn(grid, rectOf(g, "categories.chip_movie").toAlignedRect()) > 50);
    EXPECT_GT(rectOf(g, "categories.chip_movie").x(), rectOf(g, "categories.chip_anime").x());
    EXPECT_LT(rectOf(g, "categories.surpriseButton").x(), grid.width() / 2.0) << "the surprise button trails";

    const QImage loading(kBrowseOut + "/categories-loading.png");
    ASSERT_FALSE(loading.isNull());
    EXPECT_NEAR(rectOf(g, "categories.spinner").center().x(), loading.width() / 2.0, 2);
    const QImage paging(kBrowseOut + "/categories-paging.png");
    ASSERT_FALSE(paging.isNull());
    const QRectF pagingSpinner = rectOf(g, "categories.pagingSpinner");
    EXPECT_NEAR(pagingSpinner.width(), 24, 0.5);
    EXPECT_GT(pagingSpinner.y(), p0.bottom()) << "under the grid";

    const QImage empty(kBrowseOut + "/categories-empty.png");
    ASSERT_FALSE(empty.isNull());
    const QRectF emptyState = rectOf(g, "categories.empty");
    EXPECT_NEAR(emptyState.center().x(), empty.width() / 2.0, 2);
    EXPECT_GT(inkIn(empty, emptyState.toAlignedRect()), 100);

    // My List: newest first from the right; its tiles use the same columns.
    const QImage list(kBrowseOut + "/mylist-grid.png");
    ASSERT_FALSE(list.isNull());
    const QRectF newest = rectOf(g, "mylist.entry_tt0000002"), second = rectOf(g, "mylist.entry_tt0000001");
    const QRectF third = rectOf(g, "mylist.entry_tmdb:1399");
    EXPECT_NEAR(newest.right(), list.width() - 36, 1) << "the cell leads at the right edge";
    EXPECT_NEAR(newest.x() - second.x(), columns.cellWidth, 1);
    EXPECT_NEAR(second.x() - third.x(), columns.cellWidth, 1);
    const QImage listEmpty(kBrowseOut + "/mylist-empty.png");
    ASSERT_FALSE(listEmpty.isNull());
    EXPECT_NEAR(rectOf(g, "mylist.empty").center().x(), listEmpty.width() / 2.0, 2);
    EXPECT_NEAR(rectOf(g, "mylist.empty").center().y(), listEmpty.height() / 2.0 + 30, 40);

    // Search: the field spans the content width; results lead from the right.
    const QImage latin(kBrowseOut + "/search-latin.png");
    ASSERT_FALSE(latin.isNull());
    const QRectF field = rectOf(g, "search.field");
    EXPECT_NEAR(field.x(), 36, 1);
    EXPECT_NEAR(field.right(), latin.width() - 36, 1);
    EXPECT_GT(rectOf(g, "search.result0").x(), rectOf(g, "search.result1").x());
    EXPECT_NEAR(rectOf(g, "search.result0").right(), latin.width() - 36, 1);
    const QImage none(kBrowseOut + "/search-none.png");
    ASSERT_FALSE(none.isNull());
    EXPECT_GT(inkIn(none, rectOf(g, "search.emptyText").toAlignedRect()), 100);
}
