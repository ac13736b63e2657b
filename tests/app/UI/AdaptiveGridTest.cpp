// The poster grids' adaptive columns: the count that fits, the shared width capped at the
// maximum, the gap carried inside each cell, and the QML face that recomputes on resize.
#include "app/UI/AdaptiveGrid.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace vezl {
namespace {

TEST(AdaptiveColumns, FitAsManyMinimumColumnsAsTheWidthHoldsAndShareTheRest)
{
    struct Case {
        const char* name;
        double available, minimum, maximum, gap;
        GridColumns expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // 4 × 152 + 3 × 22 = 674 exactly: four columns at the minimum.
        {"exact fit", 674, 152, 200, 22, {4, 152, 174}},
        // One point short of four: three columns, whose share (209.7) is capped at 200.
        {"one short of four", 673, 152, 200, 22, {3, 200, 222}},
        // The window's content width (1120 - 2 × 36): six columns of 156 points.
        {"narrowest window", 1048, 152, 200, 22, {6, (1048 - 110) / 6.0, (1048 - 110) / 6.0 + 22}},
        // 1200 holds seven columns of 152; sharing gives 152.57.
        {"wide", 1200, 152, 200, 22, {7, (1200 - 132) / 7.0, (1200 - 132) / 7.0 + 22}},
        // One column at 230 would be wider than the maximum: capped, the rest stays empty.
        {"capped at the maximum", 230, 152, 200, 22, {1, 200, 222}},
        {"narrower than one column", 100, 152, 200, 22, {1, 152, 174}},
        {"no width yet", 0, 152, 200, 22, {1, 152, 174}},
        {"not a number", nan, 152, 200, 22, {1, 152, 174}},
        {"negative", -50, 152, 200, 22, {1, 152, 174}},
        {"live TV tiles", 1048, 170, 230, 16, {5, (1048 - 64) / 5.0, (1048 - 64) / 5.0 + 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GridColumns got = adaptiveColumns(c.available, c.minimum, c.maximum, c.gap);
        EXPECT_EQ(got.count, c.expected.count);
        EXPECT_DOUBLE_EQ(got.columnWidth, c.expected.columnWidth);
        EXPECT_DOUBLE_EQ(got.cellWidth, c.expected.cellWidth);
        // The columns and their gaps never overflow a width that holds one column.
        if (std::isfinite(c.available) && c.available >= c.minimum) {
            EXPECT_LE(got.count * got.columnWidth + (got.count - 1) * c.gap, c.available + 1e-9);
        }
    }
}

TEST(AdaptiveColumns, TheQmlFaceRecomputesOnlyWhenTheColumnsChange)
{
    AdaptiveGrid grid;
    QSignalSpy changed(&grid, &AdaptiveGrid::columnsChanged);
    grid.setAvailable(1048);
    EXPECT_EQ(grid.columns(), 6);
    EXPECT_DOUBLE_EQ(grid.cellWidth(), (1048 - 110) / 6.0 + 22);
    EXPECT_EQ(changed.count(), 1);
    // Any resize changes the shared width, so it notifies; the same width does not.
    grid.setAvailable(1048);
    EXPECT_EQ(changed.count(), 1);
    grid.setAvailable(1300);
    EXPECT_EQ(grid.columns(), 7);
    EXPECT_EQ(changed.count(), 2);
    grid.setGap(16);
    grid.setMinimum(170);
    grid.setMaximum(230);
    EXPECT_EQ(grid.columns(), 7);
}

} // namespace
} // namespace vezl
