/*
 * Tests converting ASS/SSA scripts to WebVTT, and the two helpers behind that conversion. Dialogue
 * lines inside the Events section are split into the fields its Format line names, and the last
 * field keeps the rest, so commas stay in the text. Times go from centiseconds to milliseconds,
 * override tags and drawings are dropped, and markup characters are escaped. assToVtt returns
 * nothing when no cue survives, or when Format has no Text field.
 */
#include "app/Data/Subs/AssConversion.h"

#include "tests/app/Data/Subs/QtPrinters.h"

#include <gtest/gtest.h>

#include <QList>

using namespace vezl;
using namespace Qt::StringLiterals;

namespace {

const QString header = u"[Script Info]\nTitle: x\n\n[V4+ Styles]\nFormat: Name, Fontname\nStyle: Default,Arial\n\n"_s;
const QString defaultFormat =
    u"[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"_s;

// Wraps expected cue blocks in the WEBVTT header and the closing newline that every expected
// result shares.
QString vtt(const QString& blocks) { return u"WEBVTT\n\n"_s + blocks + u"\n"_s; }

} // namespace

TEST(AssConversion, ConvertsDialogueEvents)
{
    struct Case {
        const char* label;
        QString script;
        std::optional<QString> expected;
    };
    // Cases worth knowing: a one- or two-digit fraction is padded on the right (05.1 becomes
    // 05.100, 06.12 becomes 06.120). An unclosed brace drops the text after it. \N breaks a line
    // and \h is a space. A \p1 drawing runs until \p0. A [Fonts] header ends the Events section.
    const QList<Case> cases = {
        {"commas stay in the text, centiseconds become milliseconds",
         header + defaultFormat + u"Dialogue: 0,0:00:01.50,0:00:03.00,Default,,0,0,0,,Well, yes, no\n"_s,
         vtt(u"00:00:01.500 --> 00:00:03.000\nWell, yes, no"_s)},
        {"override tags and line breaks",
         header + defaultFormat + u"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}Hi{\\i0}\\Nthere\\hyou\n"_s,
         vtt(u"00:00:01.000 --> 00:00:02.000\nHi\nthere you"_s)},
        {"markup characters escaped, blank lines collapsed",
         header + defaultFormat +
             u"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a <b> & c --> d\\N\\N  \\Ne{\\pos(1,2)\n"_s,
         vtt(u"00:00:01.000 --> 00:00:02.000\na &lt;b&gt; &amp; c --&gt; d\ne"_s)},
        {"CRLF ends a line",
         header + defaultFormat +
             u"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,One\r\nDialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,Two\r\n"_s,
         vtt(u"00:00:01.000 --> 00:00:02.000\nOne\n\n00:00:03.000 --> 00:00:04.000\nTwo"_s)},
        {"a Format line of three fields",
         u"[Events]\nFormat: Start, End, Text\nDialogue: 0:00:05.1,0:00:06.12,Only, this\n"_s,
         vtt(u"00:00:05.100 --> 00:00:06.120\nOnly, this"_s)},
        {"comments, bad times and override-only text vanish",
         header + defaultFormat +
             u"Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,note\n"
             u"Dialogue: 0,0:0a:01.00,0:00:02.00,Default,,0,0,0,,bad start\n"
             u"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\an8}\n"
             u"Dialogue: 0,0:00:07.00,0:00:08.00,Default,,0,0,0,,kept\n"_s,
         vtt(u"00:00:07.000 --> 00:00:08.000\nkept"_s)},
        {"dialogue outside the events section is ignored",
         u"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,before\n"_s + header + defaultFormat +
             u"Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,inside\n[Fonts]\n"
             u"Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,after\n"_s,
         vtt(u"00:00:03.000 --> 00:00:04.000\ninside"_s)},
        {"drawings dropped, positioning codes are no drawing",
         header + defaultFormat +
             u"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\pos(1,2)\\p1}m 0 0 l 100 0 100 100{\\p0}Hi\n"
             u"Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\\p2}m 0 0 b 1 1 2 2 3 3\n"
             u"Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,{\\pos(5,5)}post\n"_s,
         vtt(u"00:00:01.000 --> 00:00:02.000\nHi\n\n00:00:05.000 --> 00:00:06.000\npost"_s)},
        {"a script without dialogue", header + defaultFormat, std::nullopt},
        {"a Format line without a text field", u"[Events]\nFormat: Start, End\nDialogue: 0:00:01.00,0:00:02.00,x\n"_s,
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(assToVtt(c.script), c.expected) << c.label;
}

TEST(AssConversion, SplitLimitedKeepsLaterSeparators)
{
    // At most the given count of pieces: with 3, a,b,c,d gives a, b and c,d, and a count of 1
    // returns the input whole.
    EXPECT_EQ(splitLimited(u"a,b,c,d", u',', 3), QStringList({"a", "b", "c,d"}));
    EXPECT_EQ(splitLimited(u"a,b", u',', 1), QStringList({"a,b"}));
    // An empty input still yields one empty piece, and adjacent separators yield empty pieces
    // between them.
    EXPECT_EQ(splitLimited(u"", u',', 4), QStringList({""}));
    EXPECT_EQ(splitLimited(u",,", u',', 10), QStringList({"", "", ""}));
}

TEST(AssConversion, TimesMustMatchWhole)
{
    struct Case {
        QString time;
        std::optional<QString> expected;
    };
    // Hours take any number of digits, minutes and seconds exactly two, and the fraction one to
    // three digits after a dot, so 0:00:01.5 becomes 00:00:01.500. A leading space, a comma, a
    // four-digit fraction and a twenty-digit hour count are all refused.
    const QList<Case> cases = {
        {u"0:00:01.5"_s, u"00:00:01.500"_s},     {u"10:59:59.999"_s, u"10:59:59.999"_s},
        {u"123:00:00.00"_s, u"123:00:00.000"_s}, {u"0:00:01.5000"_s, std::nullopt},
        {u"0:0:01.50"_s, std::nullopt},          {u"0:00:01,50"_s, std::nullopt},
        {u" 0:00:01.50"_s, std::nullopt},        {u"99999999999999999999:00:00.00"_s, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(assTimeToVtt(c.time), c.expected) << c.time.toStdString();
}
