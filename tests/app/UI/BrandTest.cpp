/*
 * Checks the brand palette's derived colours, and a number formatter that must ignore the user's
 * locale. The second test switches the default locale to an Arabic one and restores it afterwards.
 */
#include "app/UI/Brand.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <limits>

using vezl::Brand;

TEST(Brand, GlowsAreTheAccentWithLessOpacity)
{
    // The glows and the accent share one RGB value and differ only in alpha.
    for (const QColor& c : {Brand::redGlow(), Brand::redGlowSoft(), Brand::red()}) {
        EXPECT_EQ(c.red(), 234);
        EXPECT_EQ(c.green(), 6);
        EXPECT_EQ(c.blue(), 17);
    }
    EXPECT_NEAR(Brand::redGlow().alphaF(), 0.33, 0.005);
    EXPECT_NEAR(Brand::redGlowSoft().alphaF(), 0.16, 0.005);
    // Masking off the alpha checks that the glass fill is white whatever its opacity.
    EXPECT_EQ(Brand::glassFill().rgb() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NEAR(Brand::glassStroke().alphaF(), 0.08, 0.005);
}

TEST(Brand, NumbersAreFormattedInThePosixLocaleWhateverTheUsersLocale)
{
    // The default locale is saved first so later tests do not run under Arabic formatting. A
    // failing EXPECT does not return early, so the restore is always reached.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    struct Case {
        const char* format;
        double value;
        const char* text;
    };
    // Formats with a single numeric conversion are filled; any other shape comes back unchanged.
    // Doubles given to %d are truncated, so 12.9 gives 12, infinity a fixed large value and NaN
    // zero.
    const Case cases[] = {
        {"%.1f", 1.5, "1.5"},
        {"%.2fx", 1.5, "1.50x"},
        {"الحلقة %d", 12.9, "الحلقة 12"},
        {"%02d:%02d", 5, "%02d:%02d"}, // two conversions: not a format this takes
        {"%d", std::numeric_limits<double>::infinity(), "9200000000000000000"},
        {"%d", std::numeric_limits<double>::quiet_NaN(), "0"},
        {"%s", 1, "%s"},
        {"%5.1f%%", 1, "%5.1f%%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Brand::posixFormat(QString::fromUtf8(c.format), c.value), QString::fromUtf8(c.text)) << c.format;
    }
    QLocale::setDefault(previous);
}
