/*
 * Table-driven checks of the pure text helpers the player screen displays: timecodes, speed
 * labels, subtitle-delay labels, volume icons, up-next lines, loader status, statistics labels and
 * subtitle badges. Each case pairs one input with the exact string expected. The inputs include
 * non-finite, negative and out-of-range values.
 */
#include "app/Screens/Player/PlayerFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vezl::PlayerFormat;

namespace {
// Infinities and NaN must print 0:00, the same as zero and negative values.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

TEST(PlayerFormat, TimecodeUsesMinutesUnderAnHourAndHoursFromThere)
{
    // Fractions are dropped, not rounded up: 59.9 gives 0:59 and 3661.5 gives 1:01:01. From 3600
    // an hours field appears, and it has no upper width, so 360000 gives 100:00:00.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},       {-5, "0:00"},        {-0.0, "0:00"},      {kNaN, "0:00"},        {kInf, "0:00"},
        {-kInf, "0:00"},   {0.5, "0:00"},       {59.9, "0:59"},      {61, "1:01"},          {3599, "59:59"},
        {3600, "1:00:00"}, {3661.5, "1:01:01"}, {36000, "10:00:00"}, {360000, "100:00:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(PlayerFormat::timecode(seconds), text) << seconds;
}

TEST(PlayerFormat, TimecodeHoldsValuesPastTheWholeSecondRange)
{
    // 2^63 whole seconds and beyond: a defined text, not an overflowed one.
    for (double v : {9.3e18, 1e300, std::numeric_limits<double>::max()}) {
        const QString text = PlayerFormat::timecode(v);
        // 9223372036854775807 seconds divided by 3600 is 2562047788015215 hours, remainder 1807.
        // All three inputs lie above that range and still print those same leading hours, with no
        // sign.
        EXPECT_TRUE(text.startsWith("2562047788015215:")) << text.toStdString();
        EXPECT_FALSE(text.contains('-')) << text.toStdString();
    }
}

TEST(PlayerFormat, SpeedLabelPrintsWholeSpeedsWithoutDecimals)
{
    // Decimals go away only for whole values. 1.0004 keeps all four places, so there is no fixed
    // rounding to two. Negative and zero speeds are formatted, not rejected.
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5×"},   {0.75, "0.75×"}, {1.0, "1×"},         {1.25, "1.25×"}, {1.5, "1.5×"},
        {1.75, "1.75×"}, {2.0, "2×"},     {1.0004, "1.0004×"}, {-2.0, "-2×"},   {0.0, "0×"},
    };
    for (const auto& [speed, text] : cases)
        EXPECT_EQ(PlayerFormat::speedLabel(speed), QString::fromUtf8(text)) << speed;
    // Whole values past the 64-bit range take the short form instead of an overflowed integer.
    EXPECT_EQ(PlayerFormat::speedLabel(1e19), QString::fromUtf8("1e+19×"));
}

TEST(PlayerFormat, SubtitleDelayLabelIsSignedSecondsWithOneDecimal)
{
    // Milliseconds become seconds with one decimal, and 250 prints 0.2, not 0.3. The sign is
    // always written, with + for zero, and the unit follows without a space.
    const std::pair<qint64, const char*> cases[] = {
        {0, "+0.0ث"}, {-500, "−0.5ث"}, {1500, "+1.5ث"}, {-1000, "−1.0ث"}, {250, "+0.2ث"}, {-250, "−0.2ث"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(PlayerFormat::subtitleDelayLabel(ms), QString::fromUtf8(text)) << ms;
    // The most negative delay has no positive counterpart; it still prints its magnitude.
    EXPECT_TRUE(PlayerFormat::subtitleDelayLabel(std::numeric_limits<qint64>::min())
                    .startsWith(QString::fromUtf8("−922337203685477")));
    // The minus is U+2212, not a hyphen.
    EXPECT_EQ(PlayerFormat::subtitleDelayLabel(-500).front(), QChar(0x2212));
}

TEST(PlayerFormat, VolumeIconFollowsMuteThenThresholds)
{
    struct Case {
        bool muted;
        double volume;
        const char* symbol;
    };
    // Mute wins over any level. The cases sit on both sides of each boundary: 0.001/0.0011 for
    // silent, 0.33/0.34 for one wave, and 0.66/0.67 for two against three.
    const Case cases[] = {
        {true, 1.0, "speaker.slash.fill"},    {false, 0.0, "speaker.slash.fill"},
        {false, 0.001, "speaker.slash.fill"}, {false, 0.0011, "speaker.wave.1.fill"},
        {false, 0.33, "speaker.wave.1.fill"}, {false, 0.34, "speaker.wave.2.fill"},
        {false, 0.66, "speaker.wave.2.fill"}, {false, 0.67, "speaker.wave.3.fill"},
        {true, 0.0, "speaker.slash.fill"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlayerFormat::volumeIcon(c.muted, c.volume), c.symbol) << c.muted << " " << c.volume;
}

TEST(PlayerFormat, UpNextTexts)
{
    // A non-empty episode name takes the season's place. An empty one falls back to the season and
    // episode numbers.
    EXPECT_EQ(PlayerFormat::upNextEpisodeLine(2, 5, "البداية"), QString::fromUtf8("الحلقة 5 · البداية"));
    EXPECT_EQ(PlayerFormat::upNextEpisodeLine(2, 5, ""), QString::fromUtf8("الموسم 2 · الحلقة 5"));
    // The count prints as given, zero included.
    EXPECT_EQ(PlayerFormat::upNextPlayTitle(12), QString::fromUtf8("تشغيل (12)"));
    EXPECT_EQ(PlayerFormat::upNextPlayTitle(0), QString::fromUtf8("تشغيل (0)"));
}

TEST(PlayerFormat, LoaderStatusAndStatisticsTexts)
{
    // An empty status picks one of two waiting texts by the flag. Any non-empty status, markup
    // included, is returned as is.
    EXPECT_EQ(PlayerFormat::loaderStatus("", false), QString::fromUtf8("جارٍ البحث عن مصادر…"));
    EXPECT_EQ(PlayerFormat::loaderStatus("", true), QString::fromUtf8("جارٍ تحميل الفيديو…"));
    EXPECT_EQ(PlayerFormat::loaderStatus("<b>تعذّر</b>", true), "<b>تعذّر</b>"); // unchanged
    EXPECT_EQ(PlayerFormat::resolutionLabel(1080), "1080p");
    // A height of zero gives an empty label. The conversion shows "first ← second" only when the
    // two formats differ, and otherwise the single name.
    EXPECT_EQ(PlayerFormat::resolutionLabel(0), "");
    EXPECT_EQ(PlayerFormat::formatConversion("HEVC Main10", "H.264"), QString::fromUtf8("HEVC Main10 ← H.264"));
    EXPECT_EQ(PlayerFormat::formatConversion("H.264", "H.264"), "H.264");
}

TEST(PlayerFormat, SubtitleBadges)
{
    struct Case {
        QStringList got;
        QStringList want;
    };
    // Badges come in a fixed order: language upper-cased, then the bitmap mark, then Forced, then
    // SDH. An empty language adds no badge.
    const Case cases[] = {
        {PlayerFormat::candidateBadges("ar", false, false), {"AR"}},
        {PlayerFormat::candidateBadges("en", true, true), {"EN", "Forced", "SDH"}},
        // Upper-casing is the locale-free Unicode mapping (no dotted capital I).
        {PlayerFormat::candidateBadges("tr", false, true), {"TR", "SDH"}},
        {PlayerFormat::embeddedBadges("", false, false, false), {}},
        {PlayerFormat::embeddedBadges("eng", true, true, true), {"ENG", QString::fromUtf8("صورة"), "Forced", "SDH"}},
        {PlayerFormat::embeddedBadges("", true, false, false), {QString::fromUtf8("صورة")}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.want.join(',').toStdString();
}
