/*
 * Checks the settings text formatters at their edges. These cover the speed table labels,
 * percentages that truncate, the opacity threshold for none, and relative times in minutes, hours
 * and days. They also cover version strings with empty parts.
 */
#include "app/Screens/Settings/PlaybackSettingsModel.h"
#include "app/Screens/Settings/SettingsText.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vezl;

TEST(SettingsText, SpeedLabelsOfTheSpeedTable)
{
    QStringList labels;
    // The labels come from the model's own speeds table, so adding a speed needs a matching entry
    // in the expected list. speedLabels must return the same list.
    for (double speed : PlaybackSettingsModel::speeds) labels.append(SettingsText::speedLabel(speed));
    EXPECT_EQ(labels, (QStringList{"0.5×", "0.75×", "1×", "1.25×", "1.5×", "1.75×", "2×"}));
    EXPECT_EQ(PlaybackSettingsModel::speedLabels(), labels);
}

TEST(SettingsText, PercentagesTruncateTowardZero)
{
    const struct {
        double value;
        const char* label;
    } cases[] = {
        {0.6, "60%"},       {1.0, "100%"},      {1.8, "180%"},  {0.42, "42%"}, {0.7499999, "74%"},
        {1.15, "114%"}, // 1.15 × 100 is just below 115 in double precision
        {0.05, "5%"},       {0.85, "85%"},      {0.0, "0%"},    {std::nan(""), "0%"},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingsText::percentLabel(c.value), QString::fromUtf8(c.label)) << c.value;
}

TEST(SettingsText, BoxOpacityReadsNoneBelowTwoPercent)
{
    const struct {
        double value;
        const char* label;
    } cases[] = {
        {0.0, "بدون"}, {0.01, "بدون"}, {0.0199, "بدون"}, {0.02, "2%"}, {0.05, "5%"}, {0.85, "85%"},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingsText::boxOpacityLabel(c.value), QString::fromUtf8(c.label)) << c.value;
}

TEST(SettingsText, RelativeTimeAtItsBoundaries)
{
    const struct {
        double seconds;
        const char* label;
    } cases[] = {
        {0, "الآن"},
        {59, "الآن"},
        {59.999, "الآن"},
        {60, "قبل 1 د"},
        {3599, "قبل 59 د"},
        {3600, "قبل 1 س"},
        {86399, "قبل 23 س"},
        {86400, "قبل 1 يوم"},
        {3 * 86400 + 23 * 3600, "قبل 3 يوم"},
        {-5, "الآن"}, // a time slightly in the future (the clock moved back)
        {std::nan(""), "الآن"},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingsText::relativeTime(c.seconds), QString::fromUtf8(c.label)) << c.seconds;
}

TEST(SettingsText, VersionWithMissingPartsAsZero)
{
    // An empty short or build version is shown as 0.
    EXPECT_EQ(SettingsText::appVersion("1.4", "27"), "1.4 (27)");
    EXPECT_EQ(SettingsText::appVersion("", ""), "0 (0)");
    EXPECT_EQ(SettingsText::appVersion("2.0", ""), "2.0 (0)");
}
