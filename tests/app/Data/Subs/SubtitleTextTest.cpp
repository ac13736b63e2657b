/*
 * Tests the text side of subtitle handling. It covers decoding bytes by byte-order mark, UTF-8 or
 * Windows Arabic, and sniffing the format from content before type and URL hints. It also covers
 * normalising SRT, headerless WebVTT, ASS and MicroDVD to WebVTT, plus helpers for digits,
 * right-to-left marks, episode file names and language tags. The end-to-end test feeds
 * decodeSubtitleBytes into normalizeSubtitleText, the order used when a file arrives as raw bytes.
 * VttParser then checks that the normalised text keeps every cue.
 */
#include "app/Data/Subs/SubtitleText.h"
#include "app/Data/Subs/VttParser.h"

#include "tests/app/Data/Subs/QtPrinters.h"

#include <gtest/gtest.h>

#include <QList>
#include <QStringEncoder>

using namespace vezl;
using namespace Qt::StringLiterals;

namespace {

// U+202B and U+202C are the marks put around Arabic lines; rtl builds that expected wrapped form.
const QString rle = QString(QChar(0x202B));
const QString pdf = QString(QChar(0x202C));

QString rtl(const QString& line) { return rle + line + pdf; }

QByteArray utf16(const QString& text, QStringConverter::Encoding encoding)
{
    // Cases that want a byte-order mark prepend it themselves.
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

} // namespace

TEST(SubtitleText, DecodesByByteOrderMarkUtf8OrWindowsArabic)
{
    const QString arabic = u"مرحبا بالعالم"_s;
    const QString cue = u"1\n00:00:01,000 --> 00:00:02,000\n"_s + arabic + u"\n"_s;
    struct Case {
        const char* label;
        QByteArray bytes;
        QString expected;
    };
    // A mark decides the encoding, and an odd-length UTF-16 body gives empty text instead of a
    // second guess. Unmarked UTF-16 is recognised too. Valid UTF-8 wins over Windows Arabic, while
    // bytes that are not valid UTF-8 fall to Windows Arabic even after a UTF-8 mark.
    const QList<Case> cases = {
        {"UTF-16LE with its mark", "\xff\xfe" + utf16(u"1\nHi "_s + arabic, QStringConverter::Utf16LE),
         u"1\nHi "_s + arabic},
        {"UTF-16BE with its mark", "\xfe\xff" + utf16(arabic, QStringConverter::Utf16BE), arabic},
        {"UTF-16LE with an odd byte: empty, no second guess",
         QByteArray("\xff\xfe"
                    "a\0b",
                    5),
         QString()},
        {"UTF-16BE without a mark", utf16(cue, QStringConverter::Utf16BE), cue},
        {"UTF-16LE without a mark", utf16(cue, QStringConverter::Utf16LE), cue},
        {"UTF-8 with its mark", "\xef\xbb\xbf" + arabic.toUtf8(), arabic},
        {"UTF-8 without a mark", arabic.toUtf8(), arabic},
        {"UTF-8 that Windows Arabic would also read", QByteArray("caf\xc3\xa9"), u"café"_s},
        // "مرحبا€پے" in code page 1256, as iconv writes it.
        {"Windows Arabic", QByteArray("\xe3\xd1\xcd\xc8\xc7\x80\x81\xff"), u"مرحبا€پے"_s},
        {"Windows Arabic after a UTF-8 mark", QByteArray("\xef\xbb\xbf\xe3\xd1"), u"مر"_s},
        {"empty", QByteArray(), QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeSubtitleBytes(c.bytes), c.expected) << c.label;
}

TEST(SubtitleText, NormalisesEveryFormatToWebVtt)
{
    struct Case {
        const char* label;
        QString text;
        std::optional<QString> declaredType;
        QString url;
        std::optional<QString> expected;
    };
    // Content is sniffed before the declared type. A headerless file is named by the URL path's
    // extension, not by its query. Brace codes are removed only in SRT, and an unclosed brace
    // stops at its cue. Whitespace, text without timestamps, and text mostly of replacement
    // characters give no result. The same nine replacement characters among nine letters are kept.
    const QList<Case> cases = {
        {"WebVTT passes through, CRLF unified and trimmed",
         u"\uFEFFWEBVTT\r\n\r\n00:01.000 --> 00:02.000\r\nHi\r\n\n"_s,
         std::nullopt,
         {},
         u"WEBVTT\n\n00:01.000 --> 00:02.000\nHi"_s},
        {"content wins over a declared srt", u"WEBVTT\n\n00:01.000 --> 00:02.000\nHi"_s, u"srt"_s, u"a.srt"_s,
         u"WEBVTT\n\n00:01.000 --> 00:02.000\nHi"_s},
        {"SRT",
         u"1\r00:00:01,5 --> 0:00:02,250\rHello"_s,
         std::nullopt,
         {},
         u"WEBVTT\n\n1\n00:00:01.500 --> 00:00:02.250\nHello"_s},
        {"Arabic-Indic digits become timestamps",
         u"١\n٠٠:٠٠:٠١,٠٠٠ --> ٠٠:٠٠:٠٢,٠٠٠\nنص"_s,
         std::nullopt,
         {},
         u"WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n"_s + rtl(u"نص"_s)},
        {"headerless WebVTT named by its url", u"00:01.000 --> 00:02.000\nHi"_s, std::nullopt,
         u"https://x.test/Sub.VTT?token=a.srt"_s, u"WEBVTT\n\n00:01.000 --> 00:02.000\nHi"_s},
        {"headerless cue text declared vtt",
         u"00:01.000 --> 00:02.000\nHi"_s,
         u"VTT"_s,
         {},
         u"WEBVTT\n\n00:01.000 --> 00:02.000\nHi"_s},
        {"brace codes removed, Arabic and mixed lines marked",
         u"1\n00:00:01,000 --> 00:00:02,000\n{\\an8}مرحبا\nHi يا\nHi"_s,
         std::nullopt,
         {},
         u"WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n"_s + rtl(u"مرحبا"_s) + u"\n"_s + rtl(u"Hi يا"_s) + u"\nHi"_s},
        {"a stray brace does not reach into later cues",
         u"1\n00:00:01,000 --> 00:00:02,000\n{sigh\n\n2\n00:00:03,000 --> 00:00:04,000\nkept}"_s,
         std::nullopt,
         {},
         u"WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n{sigh\n\n2\n00:00:03.000 --> 00:00:04.000\nkept}"_s},
        {"ASS by content",
         u"[Script Info]\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi"_s,
         std::nullopt,
         {},
         u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHi\n"_s},
        {"MicroDVD by content",
         u"{1}{1}25\n{25}{50}Hi"_s,
         std::nullopt,
         {},
         u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHi\n"_s},
        {"only whitespace", u" \r\n\t "_s, u"srt"_s, {}, std::nullopt},
        {"no timestamp in SRT", u"1\nno times here"_s, u"srt"_s, {}, std::nullopt},
        {"no timestamp in WebVTT", u"WEBVTT\n\nNOTE nothing"_s, std::nullopt, {}, std::nullopt},
        {"nothing to go by", u"plain prose 00:01.000"_s, std::nullopt, u"notes.txt"_s, std::nullopt},
        {"failed decoding",
         QString(9, QChar(0xFFFD)) + u"\n00:00:01,000 --> 00:00:02,000\nab"_s,
         u"srt"_s,
         {},
         std::nullopt},
        {"replacement characters among more letters",
         QString(9, QChar(0xFFFD)) + u"\n1\n00:00:01,000 --> 00:00:02,000\nabcdefghi"_s,
         std::nullopt,
         {},
         u"WEBVTT\n\n"_s + QString(9, QChar(0xFFFD)) + u"\n1\n00:00:01.000 --> 00:00:02.000\nabcdefghi"_s},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeSubtitleText(c.text, c.declaredType, c.url), c.expected) << c.label;
}

TEST(SubtitleText, SubtitlesAsPeopleWriteThemKeepEveryCue)
{
    struct Case {
        const char* label;
        QString text;
        QString url;
        QList<SubtitleCue> expected;
    };
    // A cue number directly after cue text still starts a new cue, with LF or lone CR line ends.
    // Angle brackets that form no tag stay as text while <i> is stripped. Braces are codes only in
    // SRT. ASS drawing commands between \p1 and \p0 are dropped.
    const QList<Case> cases = {
        {"SRT cue number without a blank line before it (LF)",
         u"1\n00:00:01,000 --> 00:00:02,000\nOne\n2\n00:00:03,000 --> 00:00:04,000\nTwo"_s,
         u"a.srt"_s,
         {{1000, 2000, u"One"_s}, {3000, 4000, u"Two"_s}}},
        {"SRT cue number without a blank line before it (CR)",
         u"1\r00:00:01,000 --> 00:00:02,000\rOne\r2\r00:00:03,000 --> 00:00:04,000\rTwo"_s,
         u"a.srt"_s,
         {{1000, 2000, u"One"_s}, {3000, 4000, u"Two"_s}}},
        {"angle brackets that open no tag",
         u"1\n00:00:01,000 --> 00:00:02,000\na < b > c\n<i>x</i> <<go"_s,
         u"a.srt"_s,
         {{1000, 2000, u"a < b > c\nx <<go"_s}}},
        {"angle brackets in headerless WebVTT",
         u"00:01.000 --> 00:02.000\n1 < 2"_s,
         u"a.vtt"_s,
         {{1000, 2000, u"1 < 2"_s}}},
        {"braces are text in WebVTT",
         u"WEBVTT\n\n00:01.000 --> 00:02.000\nHi {there}"_s,
         {},
         {{1000, 2000, u"Hi {there}"_s}}},
        {"braces are codes in SRT",
         u"1\n00:00:01,000 --> 00:00:02,000\n{\\an8}Hi {there}"_s,
         u"a.srt"_s,
         {{1000, 2000, u"Hi"_s}}},
        {"ASS drawings are not dialogue",
         u"[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,{\\p1}m 0 0 l 100 0 100 100{\\p0}Hi\n"_s,
         {},
         {{1000, 2000, u"Hi"_s}}},
    };
    for (const auto& c : cases) {
        // No type is declared, so the kind comes from content or the url.
        const auto vtt = normalizeSubtitleText(c.text, std::nullopt, c.url);
        ASSERT_TRUE(vtt) << c.label;
        // On failure, the normalised text is printed to show what VttParser was given.
        EXPECT_EQ(VttParser::parse(*vtt), c.expected) << c.label << "\n" << vtt->toStdString();
    }
}

TEST(SubtitleText, SniffsContentFirstThenHints)
{
    struct Case {
        QString text;
        std::optional<QString> declaredType;
        QString url;
        SubKind expected;
    };
    // Content markers win over the declared type and url, in any letter case and after leading
    // spaces. Hints decide only for text like "stray". The url path's extension counts and its
    // query does not. A timestamp after 5000 characters of filler is not seen.
    const QList<Case> cases = {
        {u"webvtt - title\n"_s, u"ass"_s, u"a.srt"_s, SubKind::vtt},
        {u"x\n  dialogue : 0,0:00:01.00"_s, std::nullopt, {}, SubKind::ass},
        {u"[V4 Styles]\nStyle: x"_s, std::nullopt, {}, SubKind::ass},
        {u"[v4+ styles]"_s, u"srt"_s, {}, SubKind::ass},
        {u"  {10}{20}Hi"_s, std::nullopt, {}, SubKind::microDvd},
        {u"1\n00:00:01,000 --> 00:00:02,000\nHi"_s, u"vtt"_s, {}, SubKind::srt},
        {u"stray"_s, u"SSA"_s, {}, SubKind::ass},
        {u"stray"_s, std::nullopt, u"https://h.test/x.SUB?y=1.srt"_s, SubKind::microDvd},
        {u"stray"_s, std::nullopt, u"https://h.test/a.srt?b.vtt"_s, SubKind::srt},
        {u"stray"_s, std::nullopt, u"https://h.test/a.txt?b.vtt"_s, SubKind::unsupported},
        // Only the head is looked at.
        {QString(5000, u'x') + u"\n00:00:01,000 --> 00:00:02,000"_s, std::nullopt, {}, SubKind::unsupported},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sniffSubtitleKind(c.text, c.declaredType, c.url), c.expected) << c.text.left(40).toStdString();
}

TEST(SubtitleText, SrtTimestampsAreRewrittenWhereverTheyStand)
{
    struct Case {
        QString srt;
        QString expected;
    };
    // Fractions are padded to milliseconds (,5 → .500 and ,05 → .050), hours to at least two
    // digits, and commas become dots. Timestamps are rewritten anywhere in a line; one without
    // hours is left unchanged.
    const QList<Case> cases = {
        {u"0:00:01,5 --> 0:00:02,05"_s, u"00:00:01.500 --> 00:00:02.050"_s},
        {u"12:34:56.789 --> 99:00:00,000"_s, u"12:34:56.789 --> 99:00:00.000"_s},
        {u"00:01,000 --> 00:02,000"_s, u"00:01,000 --> 00:02,000"_s}, // no hours: left as is
        {u"At 1:02:03,4 we meet"_s, u"At 01:02:03.400 we meet"_s},
        {u"123:45:06,7"_s, u"123:45:06.700"_s},
    };
    for (const auto& c : cases) EXPECT_EQ(srtToVtt(c.srt), u"WEBVTT\n\n"_s + c.expected) << c.srt.toStdString();
}

TEST(SubtitleText, WesternisesOnlyLoneArabicDigits)
{
    // Both the Arabic-Indic and the Extended Arabic-Indic digits map to 0–9.
    EXPECT_EQ(westernizeDigits(u"٠١٢٣٤٥٦٧٨٩ ۰۱۲۳۴۵۶۷۸۹ 42"_s), u"0123456789 0123456789 42"_s);
    // A digit carrying a combining mark is one character with it, not a lone digit.
    EXPECT_EQ(westernizeDigits(u"٣\u0651٣"_s), u"٣\u06513"_s);
    // Only lines holding Arabic letters are marked, including a presentation-form ligature. Empty
    // lines and timing lines are left as they are.
    EXPECT_EQ(forceRtlArabicLines(u"abc\n\nﻻ\n00:01.000 --> 00:02.000"_s),
              u"abc\n\n"_s + rtl(u"ﻻ"_s) + u"\n00:01.000 --> 00:02.000"_s);
}

TEST(SubtitleText, EpisodeFilenameRegexPicksTheEpisodeOnly)
{
    // A regex is built only when both season and episode are given.
    EXPECT_FALSE(episodeFilenameRegex(std::nullopt, 2).has_value());
    EXPECT_FALSE(episodeFilenameRegex(1, std::nullopt).has_value());
    const auto regex = episodeFilenameRegex(1, 2);
    ASSERT_TRUE(regex.has_value());
    struct Case {
        QString name;
        bool matches;
    };
    // Episode 2 must stand alone as a number: 12, 20, 102, 1.02 and another episode are all
    // rejected.
    const QList<Case> cases = {
        {u"Show.S01E02.srt"_s, true},     {u"show s1 e2.srt"_s, true},   {u"show 1x02.srt"_s, true},
        {u"Show S01 - 02.ass"_s, true},   {u"Show - 02.srt"_s, true},    {u"Show Ep 2.srt"_s, true},
        {u"Show Episode 02.srt"_s, true}, {u"02.srt"_s, true},           {u"Show [02].srt"_s, true},
        {u"Show.S01E12.srt"_s, false},    {u"Show 102.srt"_s, false},    {u"Show.S01E20.srt"_s, false},
        {u"Show 1.02.srt"_s, false},      {u"Show.S01E03.srt"_s, false},
    };
    for (const auto& c : cases) EXPECT_EQ(regex->match(c.name).hasMatch(), c.matches) << c.name.toStdString();
}

TEST(SubtitleText, BeforeDash)
{
    EXPECT_EQ(beforeDash(u"pt-BR"_s), u"pt"_s);
    EXPECT_EQ(beforeDash(u"ar"_s), u"ar"_s);
    // A leading dash leaves an empty prefix.
    EXPECT_EQ(beforeDash(u"-x"_s), QString());
}

TEST(SubtitleText, WindowsArabicSrtThroughToWebVtt)
{
    // The way a downloaded Arabic SRT often arrives: code page 1256 without a mark, CRLF line ends.
    const QByteArray bytes = "\xd9\r\n00:00:01,000 --> 00:00:02,500\r\n\xe3\xd1\xcd\xc8\xc7\r\n";
    const auto vtt = normalizeSubtitleText(decodeSubtitleBytes(bytes), std::nullopt, u"x.srt"_s);
    ASSERT_TRUE(vtt.has_value());
    // The first line is an Arabic letter, not a cue number, so it is marked as text and the cue
    // still parses with its CRLF timing.
    EXPECT_EQ(*vtt, u"WEBVTT\n\n"_s + rtl(u"ظ"_s) + u"\n00:00:01.000 --> 00:00:02.500\n"_s + rtl(u"مرحبا"_s));
}
