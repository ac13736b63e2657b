/*
 * Checks ASSScriptBuilder, which turns subtitle event lines, each with a start and end in seconds,
 * into the Dialogue lines of a whole ASS script. Events are keyed by text and times, so a repeat
 * is dropped. The script is sorted by start time, and the header gets an [Events] section with a
 * Format line when it has none. reset() empties the events and keys but keeps the header.
 */
#include "engine/Subtitles/Cues/ASSScriptBuilder.h"

#include <gtest/gtest.h>

using brisen::ASSScriptBuilder;

namespace {
// The Format line the builder writes under [Events]; substr(9) drops the section line and its
// newline, leaving the Format line alone.
const std::string kFormat = "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text";
}

TEST(ASSScriptBuilder, Timestamps)
{
    // Times round to centiseconds, negatives clamp to zero and hours are not padded; 59.999 rounds
    // to 6000 cs and carries to one minute.
    const std::pair<double, const char*> cases[] = {
        {3723.456, "1:02:03.46"}, {0.005, "0:00:00.01"},  {-1, "0:00:00.00"},
        {36000, "10:00:00.00"},   {59.999, "0:01:00.00"},
    };
    for (const auto& [t, expected] : cases) EXPECT_EQ(ASSScriptBuilder::timestamp(t), expected) << t;
}

TEST(ASSScriptBuilder, EventLinesBecomeTimedDialogueLinesOnce)
{
    // The header holds a NUL byte before the x, and the builder drops it.
    ASSScriptBuilder builder(std::string("[Script Info]\nTitle: t\0x", 24));
    EXPECT_EQ(builder.header(), "[Script Info]\nTitle: tx");

    // The input starts with a read order and a layer; the Dialogue line drops the read order and
    // keeps the layer, 0, followed by the times.
    EXPECT_TRUE(builder.add("7,0,Default,,0,0,0,,Hello", 1.0, 2.5));
    EXPECT_FALSE(builder.add("7,0,Default,,0,0,0,,Hello", 1.0, 2.5)) << "a repeat is dropped";
    EXPECT_TRUE(builder.add("7,0,Default,,0,0,0,,Hello", 3.0, 4.0)) << "other times make another event";
    // Rejected inputs: an empty read order, too few commas for all fields, and input with only
    // blank lines.
    EXPECT_FALSE(builder.add(",0,Default,,0,0,0,,no read order", 1, 2));
    EXPECT_FALSE(builder.add("1,0,Default,,0,0,0 too few commas", 1, 2));
    EXPECT_FALSE(builder.add("\n\n", 1, 2));
    EXPECT_EQ(builder.eventCount(), 2u);
    EXPECT_EQ(builder.script(),
              "[Script Info]\nTitle: tx\n\n" + kFormat +
                  "\nDialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,Hello"
                  "\nDialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,Hello");
}

TEST(ASSScriptBuilder, ScriptIsSortedByStartKeepingArrivalOrderForTies)
{
    ASSScriptBuilder builder("[Script Info]\n\n[Events]\n" + kFormat.substr(9));
    // One call may carry several lines, and the text after the last field comma keeps its own
    // commas.
    EXPECT_TRUE(builder.add("2,1,Top,,0,0,0,,second\n3,0,Default,,0,0,0,,مرحبا, يا عالم", 5, 6));
    EXPECT_TRUE(builder.add("1,0,Default,,0,0,0,,first", 1, 2));
    EXPECT_TRUE(builder.add("4,0,Default,,0,0,0,,tie", 5, 7));
    // Sorting is by start only, so both 5 s events from the first call come before the later tie
    // at 5 s, whatever their ends or layers.
    EXPECT_EQ(builder.script(),
              "[Script Info]\n\n[Events]\n" + kFormat.substr(9) +
                  "\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,first"
                  "\nDialogue: 1,0:00:05.00,0:00:06.00,Top,,0,0,0,,second"
                  "\nDialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,مرحبا, يا عالم"
                  "\nDialogue: 0,0:00:05.00,0:00:07.00,Default,,0,0,0,,tie");
}

// Text from files written on other systems ends its lines with CRLF; each line must stay one
// event, with no carriage return inside the script.
TEST(ASSScriptBuilder, CarriageReturnLineFeedEndsALine)
{
    ASSScriptBuilder builder("[Script Info]");
    EXPECT_TRUE(builder.add("1,0,Default,,0,0,0,,one\r\n2,0,Default,,0,0,0,,two\r\n", 1, 2));
    EXPECT_EQ(builder.eventCount(), 2u);
    EXPECT_EQ(builder.script().find('\r'), std::string::npos);
    EXPECT_NE(builder.script().find(",,one\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,two"), std::string::npos);
}

TEST(ASSScriptBuilder, ResetForgetsEventsAndKeys)
{
    ASSScriptBuilder builder("[Script Info]");
    builder.add("1,0,Default,,0,0,0,,one", 1, 2);
    builder.reset();
    EXPECT_EQ(builder.eventCount(), 0u);
    EXPECT_EQ(builder.script(), "[Script Info]\n\n" + kFormat);
    // The same event is accepted again because reset forgot its key.
    EXPECT_TRUE(builder.add("1,0,Default,,0,0,0,,one", 1, 2));
}
