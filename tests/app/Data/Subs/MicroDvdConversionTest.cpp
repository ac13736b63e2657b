/*
 * Tests converting MicroDVD subtitles, lines of the form {start}{end}text counted in frames, to
 * WebVTT. Frames become milliseconds at a rate taken from a {1}{1} rate line within the first five
 * lines, or at 23.976 fps when there is none. | splits a cue into lines, brace codes are dropped
 * and markup is escaped. The result is nothing when no cue survives.
 */
#include "app/Data/Subs/MicroDvdConversion.h"

#include "tests/app/Data/Subs/QtPrinters.h"

#include <gtest/gtest.h>

#include <QList>

using namespace vezl;
using namespace Qt::StringLiterals;

namespace {

QString microDvdVtt(const QString& blocks) { return u"WEBVTT\n\n"_s + blocks + u"\n"_s; }

} // namespace

TEST(MicroDvdConversion, FrameRateAndCues)
{
    struct Case {
        const char* label;
        QString text;
        std::optional<QString> expected;
    };
    // Worked numbers: at 23.976 fps, frame 24 is 1001 ms and frame 48 is 2002 ms. {0}{50}25 sets
    // 25 fps and is also a cue ending at 50 / 25 = 2 s. A cue ending before it starts, like
    // {50}{25}, is dropped, and hours may exceed two digits.
    const QList<Case> cases = {
        {"a rate line {1}{1}25 sets 25 fps and yields no cue",
         u"{1}{1}25\n{0}{25}Line one|Line two\n{50}{25}backwards"_s,
         microDvdVtt(u"00:00:00.000 --> 00:00:01.000\nLine one\nLine two"_s)},
        {"a rate named in fps", u"{1}{1}29.97 fps\r\n{30}{60}x"_s, microDvdVtt(u"00:00:01.001 --> 00:00:02.002\nx"_s)},
        {"without a rate line 23.976 fps", u"{24}{48}{y:i}Hi"_s, microDvdVtt(u"00:00:01.001 --> 00:00:02.002\nHi"_s)},
        {"a rate line with start below end sets the rate and is a cue", u"{0}{50}25"_s,
         microDvdVtt(u"00:00:00.000 --> 00:00:02.000\n25"_s)},
        {"a rate beyond the fifth line is ignored", u"a\nb\nc\nd\ne\n{1}{1}25\n{24}{48}x"_s,
         microDvdVtt(u"00:00:01.001 --> 00:00:02.002\nx"_s)},
        {"a rate out of range is ignored", u"{1}{1}200\n{24}{48}x"_s,
         microDvdVtt(u"00:00:01.001 --> 00:00:02.002\nx"_s)},
        {"markup escaped, empty pieces dropped so the cue stays whole", u"{1}{1}25\n{0}{25}a < b|| & c|"_s,
         microDvdVtt(u"00:00:00.000 --> 00:00:01.000\na &lt; b\n&amp; c"_s)},
        {"hours and the rounding of halves", u"{1}{1}10\n{36000005}{36000006}late"_s,
         microDvdVtt(u"1000:00:00.500 --> 1000:00:00.600\nlate"_s)},
        {"a frame number past 64 bits is not a frame line", u"{1}{99999999999999999999}x"_s, std::nullopt},
        {"a time past 64-bit milliseconds is skipped", u"{1}{1}10\n{1}{9223372036854775807}x"_s, std::nullopt},
        {"text that is only codes", u"{10}{20}{c:$0000ff}"_s, std::nullopt},
        {"no frame lines", u"hello\n[10][20]x"_s, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(microDvdToVtt(c.text), c.expected) << c.label;
}
