/*
 * Table tests of the text cleaners and writers: ASS body cleanup and event-field extraction,
 * mov_text sanitising, WebVTT timestamps, bodies, segments and escaping, and Unicode whitespace
 * trimming.
 */
#include "engine/Subtitles/MovTextSampleBuilder.h"
#include "engine/Subtitles/Cues/SubtitleRectText.h"
#include "engine/Subtitles/Cues/UnicodeTrim.h"
#include "engine/Subtitles/WebVTTBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

using namespace brisen;

namespace {

struct CleanCase {
    const char* input;
    // nullopt means nothing visible was left after cleaning.
    std::optional<std::string> expected;
};

} // namespace

TEST(SubtitleRectText, CleanASSBody)
{
    // Cases cover tag removal, \N and \n as newlines, \h as a space, an unclosed brace kept as
    // text, whitespace-only results, and trimming of non-ASCII spaces.
    const CleanCase cases[] = {
        {"{\\i1}Hello\\NWorld", "Hello\nWorld"},
        {"{\\b1}", std::nullopt},
        {"a\\hb", "a b"},
        {"a{b", "a{b"},
        {"one\\ntwo", "one\ntwo"},
        {"  {\\pos(1,2)}  \\N ", std::nullopt},
        {"{\\an8}مرحبا {\\i1}بالعالم{\\i0}", "مرحبا بالعالم"},
        {"\u00A0\u2003padded\u3000", "padded"},
    };
    for (const auto& c : cases) EXPECT_EQ(SubtitleRectText::cleanASSBody(c.input), c.expected) << c.input;
}

TEST(SubtitleRectText, PlainTextTakesTheTextFieldOfFFmpegEvents)
{
    // The event layout is a leading integer (which may be negative) and eight comma fields, with
    // an optional "Dialogue: " prefix; only the text after them is kept.
    const CleanCase cases[] = {
        {"12,0,Default,,0,0,0,,Hi, there", "Hi, there"},
        {"Dialogue: 3,0,Default,,0,0,0,,{\\i1}word", "word"},
        {"-4,0,Default,,0,0,0,,x", "x"},
        // Not the event layout: the whole line is cleaned.
        {"a,0,Default,,0,0,0,,Hi", "a,0,Default,,0,0,0,,Hi"},
        {"1,0,Default,,0,0,0,Hi", "1,0,Default,,0,0,0,Hi"},
        {",0,Default,,0,0,0,,Hi", ",0,Default,,0,0,0,,Hi"},
        {"5,0,Default,,0,0,0,,{\\b1}", std::nullopt},
        {"7,0,Default,,0,0,0,,سطر أول\\Nسطر ثان", "سطر أول\nسطر ثان"},
    };
    for (const auto& c : cases) EXPECT_EQ(SubtitleRectText::plainText(c.input), c.expected) << c.input;
}

TEST(MovTextSampleBuilder, Sanitize)
{
    // Only closed brace groups are removed; a lone "{" stays as text, and outer whitespace is
    // trimmed.
    const std::pair<const char*, const char*> cases[] = {
        {"{a}b{c}d", "bd"},       {"x{y", "x{y"},   {"{a}b{", "b{"},         {"{\\i1}", ""},
        {"a\\Nb\\nc", "a\nb\nc"}, {"a\\hb", "a b"}, {"  \ttext \n", "text"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(MovTextSampleBuilder::sanitize(input), expected) << input;
}

TEST(WebVTTBuilder, Timestamps)
{
    // Negative and NaN times clamp to zero; hours widen past two digits; 59.9996 stays in the 59th
    // second while 0.0005 shows as one millisecond.
    const std::pair<double, const char*> cases[] = {
        {3661.25, "01:01:01.250"}, {-3, "00:00:00.000"},           {59.9996, "00:00:59.999"},
        {360000, "100:00:00.000"}, {std::nan(""), "00:00:00.000"}, {0.0005, "00:00:00.001"},
    };
    for (const auto& [t, expected] : cases) EXPECT_EQ(WebVTTBuilder::timestamp(t), expected) << t;
    EXPECT_FALSE(WebVTTBuilder::timestamp(INFINITY).empty()) << "an absurd time still prints";
}

TEST(WebVTTBuilder, BodyWritesCleanedCuesInOrderAndSkipsEmptyOnes)
{
    EXPECT_EQ(WebVTTBuilder::body({}), "WEBVTT\n\n");
    // A cue ending before its start is clamped to start at both ends, and a cue with nothing left
    // after cleaning is left out.
    const std::string vtt = WebVTTBuilder::body({
        {1, 2.5, "{\\i1}first"},
        {5, 4, "backwards"},
        {6, 7, "{\\b1}"},
        {8, 9, "مرحبا\\Nبالعالم"},
    });
    EXPECT_EQ(vtt,
              "WEBVTT\n\n"
              "00:00:01.000 --> 00:00:02.500\nfirst\n\n"
              "00:00:05.000 --> 00:00:05.000\nbackwards\n\n"
              "00:00:08.000 --> 00:00:09.000\nمرحبا\nبالعالم\n\n");
}

TEST(WebVTTBuilder, SegmentTimesAreRelativeOnlyWhenAsked)
{
    const std::vector<WebVTTCue> cues{{8, 12, "a"}, {15, 14, "b"}};
    const std::string header = "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:0,LOCAL:00:00:00.000\n\n";
    // Relative mode subtracts 10: 8 clamps to 0, 12 becomes 2, and b's end of 14 is raised to its
    // new start of 5.
    EXPECT_EQ(WebVTTBuilder::segment(cues, 10, true),
              header + "00:00:00.000 --> 00:00:02.000\na\n\n00:00:05.000 --> 00:00:05.000\nb\n\n");
    EXPECT_EQ(WebVTTBuilder::segment(cues, 10, false),
              header + "00:00:08.000 --> 00:00:12.000\na\n\n00:00:15.000 --> 00:00:15.000\nb\n\n");
}

// Cue text is payload, never markup or structure: a "<", an "&" or a "-->" in it must not change
// how a WebVTT parser reads the file, and a blank line must not end the cue early.
TEST(WebVTTBuilder, CueTextIsEscapedAndBlankLinesCollapse)
{
    // The cases show escaping of <, > and &, an escaped "-->", and runs of blank or
    // whitespace-only lines collapsing to one newline.
    const std::pair<const char*, const char*> cases[] = {
        {"a < b && c > d", "a &lt; b &amp;&amp; c &gt; d"}, {"<i>not italic</i>", "&lt;i&gt;not italic&lt;/i&gt;"},
        {"before --> after", "before --&gt; after"},        {"one\\N\\Ntwo", "one\ntwo"},
        {"one\\N \\N\\Ntwo\\Nthree", "one\ntwo\nthree"},    {"سطر\\N\\Nآخر", "سطر\nآخر"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(WebVTTBuilder::cueText(input), expected) << input;

    const auto vtt = WebVTTBuilder::body({{1, 2, "x\\N\\Ny --> z"}});
    EXPECT_EQ(vtt, "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nx\ny --&gt; z\n\n");
}

TEST(UnicodeTrim, KeepsInnerTextAndInvalidBytes)
{
    // Line and paragraph separators, NEL and CR/LF count as whitespace at both ends.
    EXPECT_EQ(trimUnicodeWhitespace("\u2028\u2029\u0085 a b \r\n"), "a b");
    EXPECT_EQ(trimUnicodeWhitespace("   "), "");
    // Invalid UTF-8 bytes are not whitespace, so nothing is trimmed.
    EXPECT_EQ(trimUnicodeWhitespace("\xff x \xc2"), "\xff x \xc2");
}
