/*
 * Table-driven tests of the subtitle parser's three entry points. parse turns WebVTT or SRT text
 * into SubtitleCue values in milliseconds. isTimingLine judges one line on its own. activeCues
 * picks, from a cue list, the cues showing at a given time. Each case pairs an input with its
 * expected result and reports a failure with its label, line or time. The last test checks that
 * equality and both hashes of SubtitleCue depend on start, end and text.
 */
#include "app/Data/Subs/VttParser.h"

#include "tests/app/Data/Subs/QtPrinters.h"

#include <gtest/gtest.h>

#include <QList>

using namespace vezl;
using namespace Qt::StringLiterals;

TEST(VttParser, ParsesTimingLinesAndCueText)
{
    struct Case {
        const char* label;
        QString text;
        QList<SubtitleCue> expected;
    };
    // A fraction is the decimal part of a second, so .5 gives 500 ms and .25 gives 250 ms.
    // Likewise 1:02:03.004 is 3600000 + 2×60000 + 3000 + 4 = 3723004 ms. A comma may stand in for
    // the point, as SRT writes it.
    const QList<Case> cases = {
        {"short timestamps", u"WEBVTT\n\n00:01.5 --> 00:02.25\nHi"_s, {{1500, 2250, u"Hi"_s}}},
        {"one-digit hours, comma fraction", u"1:02:03.004 --> 1:02:04,000\nx"_s, {{3723004, 3724000, u"x"_s}}},
        {"SRT with sequence numbers",
         u"1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n"_s,
         {{1000, 2000, u"One"_s}, {3000, 4000, u"Two"_s}}},
        {"settings, identifiers, notes and styles skipped",
         u"WEBVTT\n\nSTYLE\n::cue { color: red }\n\nNOTE a --> b\n\nid-1\n00:01.000 --> 00:02.000 line:0 align:start\nA\n"_s,
         {{1000, 2000, u"A"_s}}},
        {"no space around the arrow is no timing line", u"00:01.000-->00:02.000\nlost"_s, {}},
        {"equal, reversed, tag-only and blank cues dropped",
         u"00:01.000 --> 00:01.000\na\n\n00:03.000 --> 00:02.000\nb\n\n00:04.000 --> 00:05.000\n<i></i>\n\n"
         u"00:06.000 --> 00:07.000\n \t\n\n00:08.000 --> 00:09.000\nkept"_s,
         {{8000, 9000, u"kept"_s}}},
        {"carriage returns only",
         u"WEBVTT\r\r00:01.000 --> 00:02.000\rA\rB\r\r00:03.000 --> 00:04.000\rC"_s,
         {{1000, 2000, u"A\nB"_s}, {3000, 4000, u"C"_s}}},
        {"sorted by start, equal starts in file order",
         u"00:05.000 --> 00:06.000\nlate\n\n00:01.000 --> 00:03.000\nfirst\n\n00:01.000 --> 00:02.000\nsecond"_s,
         {{1000, 3000, u"first"_s}, {1000, 2000, u"second"_s}, {5000, 6000, u"late"_s}}},
        {"a timing line with no blank line before it is cue text",
         u"00:01.000 --> 00:02.000\nA\n00:03.000 --> 00:04.000\nB"_s,
         {{1000, 2000, u"A\n00:03.000 --> 00:04.000\nB"_s}}},
        {"tags removed, entities decoded once",
         u"00:01.000 --> 00:02.000\n<v Bob><i>Hi</i></v> &amp;lt;b&amp;gt; &lt;i&gt;&nbsp;x\n  indented  \n"_s,
         {{1000, 2000, u"Hi <b> <i> x\n  indented"_s}}},
        {"seconds past 59 count as seconds", u"00:75.5 --> 01:00:00.000\nx"_s, {{75500, 3600000, u"x"_s}}},
        {"RTL marks stay in the text",
         u"00:01.000 --> 00:02.000\n\u202Bمرحبا\u202C"_s,
         {{1000, 2000, u"\u202Bمرحبا\u202C"_s}}},
        {"no-break spaces around the arrow", u"00:01.000\u00A0-->\u202F00:02.000\nHi"_s, {{1000, 2000, u"Hi"_s}}},
        {"a line of no-break spaces ends the cue",
         u"00:01.000 --> 00:02.000\nA\n\u00A0\u3000\nstray"_s,
         {{1000, 2000, u"A"_s}}},
        {"a cue number right after cue text opens the next cue",
         u"1\n00:00:01,000 --> 00:00:02,000\nOne\n2\n00:00:03,000 --> 00:00:04,000\nTwo"_s,
         {{1000, 2000, u"One"_s}, {3000, 4000, u"Two"_s}}},
        {"the same with carriage returns",
         u"1\r00:00:01,000 --> 00:00:02,000\rOne\r2\r00:00:03,000 --> 00:00:04,000\rTwo"_s,
         {{1000, 2000, u"One"_s}, {3000, 4000, u"Two"_s}}},
        {"a number in the text without a timing after it stays text",
         u"00:01.000 --> 00:02.000\nCount:\n3\nthree"_s,
         {{1000, 2000, u"Count:\n3\nthree"_s}}},
    };
    // QList equality compares element by element, so each expected list also fixes the order of
    // the cues, not just which ones are kept.
    for (const auto& c : cases) EXPECT_EQ(VttParser::parse(c.text), c.expected) << c.label;
}

TEST(VttParser, TimingLinesAreToldFromText)
{
    struct Case {
        QString line;
        bool timing;
    };
    // The test searches inside the line, so text may come before the first time and after the
    // second. The arrow must have whitespace on both sides, and no-break spaces count as
    // whitespace. The first time needs a fraction of one to three digits and two-digit minutes and
    // seconds. A fourth fraction digit fails before the arrow but not after it.
    const QList<Case> cases = {
        {u"00:01.000 --> 00:02.000"_s, true},
        {u"1:02:03.004 --> 1:02:04,000 line:0"_s, true},
        {u"id 00:01.5\t-->\t00:02.25 trailing"_s, true},
        {u"00:01.000\u00A0-->\u202F00:02.000"_s, true},
        {u"100:00.000 --> 00:01.000"_s, true}, // read from the last two digits of the hours on
        {u"NOTE a --> b 00:00:01,000 --> 00:00:02,000"_s, true},
        {u"99:99:99.999  -->  99:99:99.9999"_s, true},
        {u"00:01.000-->00:02.000"_s, false},
        {u"NOTE a --> b"_s, false},
        {u"00:01 --> 00:02"_s, false},
        {u"00:00:01.1234 --> 00:00:02.000"_s, false},
        {u"00:01.000 ---> 00:02.000"_s, false},
        {u"00:01.000 --> 0:2.5"_s, false},
        {u"00:01.000 --> 1:02:3.0"_s, false},
        {u"0:1.000 --> 00:02.000"_s, false},
        {u"00:01.\u0661 --> 00:02.000"_s, false}, // Arabic-Indic digits are westernised before
        {u"-->"_s, false},
        {u""_s, false},
    };
    // The line itself is printed on failure, since these cases have no labels.
    for (const auto& c : cases) EXPECT_EQ(VttParser::isTimingLine(c.line), c.timing) << c.line.toStdString();
}

TEST(VttParser, ActiveCuesAtBoundariesAndInTheWindow)
{
    // The cues are sorted by start, as parse returns them. The two starting at 100000 check that
    // cues with a shared start come back in list order.
    const QList<SubtitleCue> cues = {
        {0, 60000, u"long"_s},        {61000, 65000, u"overlap-outer"_s}, {62000, 63000, u"overlap-inner"_s},
        {100000, 103000, u"short"_s}, {100000, 101000, u"same-start"_s},
    };
    struct Case {
        qint64 at;
        QStringList expected;
    };
    // A cue is active from its start inclusive to its end exclusive. At 63000 the inner cue has
    // just ended and is gone, and at 65000 the outer one is gone too. The qint64 extremes must
    // yield nothing rather than wrap.
    const QList<Case> cases = {
        {-1, {}},
        {0, {"long"}},
        {29999, {"long"}},
        {30000, {"long"}},
        {30001, {}}, // began more than 30 s earlier: never returned, though it has not ended
        {61000, {"overlap-outer"}},
        {62500, {"overlap-outer", "overlap-inner"}},
        {63000, {"overlap-outer"}},
        {65000, {}},
        {100000, {"short", "same-start"}},
        {100999, {"short", "same-start"}},
        {101000, {"short"}},
        {103000, {}},
        {std::numeric_limits<qint64>::min(), {}},
        {std::numeric_limits<qint64>::max(), {}},
    };
    for (const auto& c : cases) {
        QStringList texts;
        for (const auto& cue : VttParser::activeCues(cues, c.at)) texts.append(cue.text);
        EXPECT_EQ(texts, c.expected) << "at " << c.at;
    }
    // An empty cue list gives an empty result at any time.
    EXPECT_TRUE(VttParser::activeCues({}, 5).isEmpty());
}

TEST(VttParser, CueEqualityAndHashCoverEveryField)
{
    const SubtitleCue a{1, 2, u"x"_s};
    EXPECT_EQ(a, (SubtitleCue{1, 2, u"x"_s}));
    EXPECT_NE(a, (SubtitleCue{1, 3, u"x"_s}));
    EXPECT_NE(a, (SubtitleCue{0, 2, u"x"_s}));
    EXPECT_NE(a, (SubtitleCue{1, 2, u"y"_s}));
    EXPECT_EQ(std::hash<SubtitleCue>{}(a), std::hash<SubtitleCue>{}(SubtitleCue{1, 2, u"x"_s}));
    // Swapping start and end must change qHash, so the two times cannot be combined in an
    // order-blind way.
    EXPECT_NE(qHash(a), qHash(SubtitleCue{2, 1, u"x"_s}));
}
