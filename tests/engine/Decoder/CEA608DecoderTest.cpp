/*
 * Tests the closed-caption path: the cc_data triplet parser, then a CEA-608 decoder fed byte pairs
 * one at a time, whose actions (display some text, or clear) are checked for pop-on, roll-up and
 * paint-on captions and across a table of control codes. Helpers build pairs as they are sent,
 * with parity applied to each byte, turn strings into character pairs and join sequences, so each
 * test reads as the stream a decoder would see. A fresh or reset decoder behaves as pop-on, and an
 * end of caption with no text yields no action.
 */
#include "engine/Decoder/CCDataParser.h"
#include "engine/Decoder/CEA608Decoder.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

using brisen::CEA608Decoder;
using Action = CEA608Decoder::Action;
namespace CCDataParser = brisen::CCDataParser;

namespace {

// Sets bit 7 so the byte has odd parity: 'A' (0x41) has two set bits, so it is sent as 0xC1; 'C'
// (0x43) has three and stays as it is.
uint8_t odd(uint8_t c)
{
    return (std::popcount(static_cast<unsigned>(c & 0x7F)) & 1) ? (c & 0x7F) : static_cast<uint8_t>(c | 0x80);
}

// Flips bit 7 of the odd-parity form, giving a byte with even parity, which the decoder must treat
// as bad.
uint8_t even(uint8_t c) { return static_cast<uint8_t>(odd(c) ^ 0x80); }

struct Pair {
    uint8_t b1;
    uint8_t b2;
};

// Control pairs by name, channel 1, as sent (parity applied).
Pair ctl(uint8_t c1, uint8_t c2) { return {odd(c1), odd(c2)}; }
// Every control pair is sent as odd-parity bytes; NUL is the padding pair, 0x80 twice.
const Pair RCL = ctl(0x14, 0x20), BS = ctl(0x14, 0x21), DER = ctl(0x14, 0x24), RU2 = ctl(0x14, 0x25),
           RU3 = ctl(0x14, 0x26), RU4 = ctl(0x14, 0x27), RDC = ctl(0x14, 0x29), EDM = ctl(0x14, 0x2C),
           CR = ctl(0x14, 0x2D), ENM = ctl(0x14, 0x2E), EOC = ctl(0x14, 0x2F), NUL{0x80, 0x80};

Pair pac(uint8_t c1, uint8_t c2) { return ctl(c1, c2); }
const Pair PAC_ROW15 = pac(0x14, 0x70);

std::vector<Pair> text(const std::string& s)
{
    std::vector<Pair> pairs;
    // Two characters per pair; an odd-length string ends with the padding byte, so "X" becomes
    // {odd('X'), 0x80}.
    for (size_t i = 0; i < s.size(); i += 2)
        pairs.push_back(
            {odd(static_cast<uint8_t>(s[i])), i + 1 < s.size() ? odd(static_cast<uint8_t>(s[i + 1])) : NUL.b2});
    return pairs;
}

std::vector<Action> feedAll(CEA608Decoder& d, const std::vector<Pair>& pairs)
{
    std::vector<Action> actions;
    // Collects the actions of all pairs in feed order; most pairs return none.
    for (const auto& p : pairs)
        for (auto& a : d.feed(p.b1, p.b2)) actions.push_back(a);
    return actions;
}

std::vector<Pair> seq(std::initializer_list<std::vector<Pair>> parts)
{
    std::vector<Pair> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Action show(const std::string& s) { return Action::display(s); }

} // namespace

TEST(CCDataParserTest, KeepsValidTripletsAndIgnoresTheRemainder)
{
    const uint8_t data[] = {0xFC, 0x94, 0x20, 0xF8, 0x11, 0x22, 0xFD, 0x80, 0x80, 0xFE, 0x01};
    // A length that ends partway through a triplet leaves those bytes unread, a null pointer or a
    // length under three gives nothing, and the full buffer yields two kept triplets.
    EXPECT_EQ(CCDataParser::parseCCDataTriplets(data, 7), (std::vector<CCDataParser::CCTriplet>{{0, 0x94, 0x20}}));
    EXPECT_EQ(CCDataParser::parseCCDataTriplets(data, sizeof data),
              (std::vector<CCDataParser::CCTriplet>{{0, 0x94, 0x20}, {1, 0x80, 0x80}}));
    EXPECT_TRUE(CCDataParser::parseCCDataTriplets(data, 2).empty());
    EXPECT_TRUE(CCDataParser::parseCCDataTriplets(nullptr, 9).empty());
    // Each kept triplet carries its type number as its first field, in input order.
    const uint8_t dtvcc[] = {0xFF, 0x01, 0x02, 0xFE, 0x03, 0x04};
    EXPECT_EQ(CCDataParser::parseCCDataTriplets(dtvcc, sizeof dtvcc),
              (std::vector<CCDataParser::CCTriplet>{{3, 0x01, 0x02}, {2, 0x03, 0x04}}));
}

TEST(CEA608DecoderTest, PopOnShowsAtEndOfCaptionAndSwapsBack)
{
    CEA608Decoder d;
    // Pop-on text goes to the hidden memory, so nothing shows until EOC swaps it in.
    EXPECT_TRUE(feedAll(d, seq({{RCL, ENM, PAC_ROW15}, text("HI")})).empty());
    EXPECT_EQ(feedAll(d, {EOC}), std::vector<Action>{show("HI")});
}

TEST(CEA608DecoderTest, SecondEndOfCaptionSwapsBackToTheBlankMemory)
{
    CEA608Decoder d;
    // The first EOC shows HI; a second one swaps the blank memory back, which is reported as a
    // clear.
    feedAll(d, seq({{RCL, ENM, PAC_ROW15}, text("HI"), {EOC}}));
    // Another control pair in between ends the doubling, so the second EOC acts.
    EXPECT_EQ(feedAll(d, seq({{ctl(0x14, 0x22)}, {EOC}})), std::vector<Action>{Action::clear()});
}

TEST(CEA608DecoderTest, DoubledControlCodesActOnce)
{
    struct Case {
        const char* name;
        std::vector<Pair> between;
        size_t actions;
    };
    const Case cases[] = {
        {"back to back", {}, 1},
        {"null padding between", {NUL, NUL}, 1},
        {"character pair between", text("X"), 2},
    };
    // A repeated control pair acts once, whether back to back or with padding between; a character
    // pair between ends the doubling, so the second EOC yields a second action.
    for (const auto& c : cases) {
        CEA608Decoder d;
        feedAll(d, seq({{RCL, ENM, PAC_ROW15}, text("HI")}));
        const auto actions = feedAll(d, seq({{EOC}, c.between, {EOC}}));
        EXPECT_EQ(actions.size(), c.actions) << c.name;
        EXPECT_EQ(actions.front(), show("HI")) << c.name;
    }
}

TEST(CEA608DecoderTest, RollUpWindowKeepsTheCompletedRows)
{
    struct Case {
        Pair mode;
        std::vector<Action> afterC;
    };
    const Case cases[] = {
        {RU2, {show("C")}},
        {RU3, {show("AB\nC")}},
        {RU4, {show("AB\nC")}},
    };
    for (const auto& c : cases) {
        // A window of n rows shows the n - 1 completed rows above the empty cursor row: RU2 keeps
        // only C, while RU3 and RU4 keep AB and C.
        CEA608Decoder d;
        EXPECT_TRUE(feedAll(d, {c.mode, CR}).empty());
        EXPECT_EQ(feedAll(d, seq({text("AB"), {CR}})), std::vector<Action>{show("AB")});
        EXPECT_EQ(feedAll(d, seq({text("C"), {CR}})), c.afterC);
    }
}

TEST(CEA608DecoderTest, RollUpFourScrollsOffTheOldestRow)
{
    CEA608Decoder d;
    feedAll(d, {RU4});
    std::vector<Action> last;
    // With RU4, after five rows only the last three completed ones remain; R1 and R2 have scrolled
    // off.
    for (const char* row : {"R1", "R2", "R3", "R4", "R5"}) last = feedAll(d, seq({text(row), {CR}}));
    EXPECT_EQ(last, std::vector<Action>{show("R3\nR4\nR5")});
}

TEST(CEA608DecoderTest, RollUpLeavesPopOnRowsAboveTheWindowUntilErased)
{
    CEA608Decoder d;
    // A pop-on caption on a higher row stays on screen when roll-up starts on row 15, and shows
    // above the roll-up text until EDM erases the display.
    feedAll(d, seq({{RCL, pac(0x11, 0x40)}, text("TOP"), {EOC}}));
    EXPECT_EQ(feedAll(d, seq({{RU2, PAC_ROW15}, text("LOW"), {CR}})), std::vector<Action>{show("TOP\nLOW")});
    EXPECT_EQ(feedAll(d, {EDM}), std::vector<Action>{Action::clear()});
}

TEST(CEA608DecoderTest, PaintOnWaitsForAReportingCommand)
{
    CEA608Decoder d;
    // Paint-on text goes straight to the screen but is reported only on a command: BS removes the
    // last letter and reports PAIN.
    EXPECT_TRUE(feedAll(d, seq({{RDC, PAC_ROW15}, text("PAINT")})).empty());
    EXPECT_EQ(feedAll(d, {BS}), std::vector<Action>{show("PAIN")});
    // After the PAC and the next control pair, DER reports the row cut to PA.
    EXPECT_EQ(feedAll(d, seq({{pac(0x14, 0x70)}, {ctl(0x17, 0x22)}, {DER}})), std::vector<Action>{show("PA")});
}

TEST(CEA608DecoderTest, ControlCodeTable)
{
    struct Case {
        const char* name;
        std::vector<Pair> input; // in pop-on, followed by EOC
        std::string shown;
    };
    // Worked cases: 30 x's leave the cursor at column 30, and the tab stops at 31, so a space
    // comes before Z; 31 x's fill columns 0 to 30, Y lands on 31 and Z overwrites it; the
    // backspace case blanks the only cell, so no action follows.
    const Case cases[] = {
        {"mid-row code is a space", seq({{PAC_ROW15}, text("AB"), {ctl(0x11, 0x20)}, text("CD")}), "AB CD"},
        {"black foreground is a space", seq({{PAC_ROW15}, text("AB"), {ctl(0x17, 0x2E)}, text("CD")}), "AB CD"},
        {"special characters", seq({{PAC_ROW15, ctl(0x11, 0x37), ctl(0x11, 0x34), ctl(0x11, 0x30)}}),
         "\u266A\u2122\u00AE"},
        {"extended replaces the standard char", seq({{PAC_ROW15}, text("e"), {ctl(0x12, 0x21)}}), "\u00C9"},
        {"extended pt/de/da", seq({{PAC_ROW15}, text("o"), {ctl(0x13, 0x33)}}), "\u00F6"},
        {"basic character substitutions", seq({{PAC_ROW15}, text("'*\\^_`{|}~")}),
         "\u2019\u00E1\u00E9\u00ED\u00F3\u00FA\u00E7\u00F7\u00D1\u00F1"},
        {"bad second parity is a block", {PAC_ROW15, {odd('A'), even('B')}}, "A\u2588"},
        {"bad first parity drops the pair", {PAC_ROW15, {even('A'), odd('B')}, {odd('C'), 0x80}}, "C"},
        {"transparent space row counts as empty", {PAC_ROW15, ctl(0x11, 0x39), ctl(0x11, 0x39)}, ""},
        {"leading spaces trimmed", seq({{PAC_ROW15}, text("  X ")}), "X"},
        {"channel two commands ignored", seq({{PAC_ROW15}, text("AB"), {ctl(0x1C, 0x2C), ctl(0x1C, 0x2F)}}), "AB"},
        {"tab offset clamps at column 31", seq({{PAC_ROW15}, text(std::string(30, 'x')), {ctl(0x17, 0x23)}, text("Z")}),
         std::string(30, 'x') + " Z"},
        {"PAC row 11 (0x10 0x40)", seq({{pac(0x10, 0x40)}, text("R"), {pac(0x10, 0x60)}, text("S")}), "RS"},
        {"PAC rows order", seq({{pac(0x14, 0x70)}, text("B"), {pac(0x10, 0x40)}, text("A")}), "A\nB"},
        {"overflow overwrites column 31", seq({{PAC_ROW15}, text(std::string(31, 'x') + "YZ")}),
         std::string(31, 'x') + "Z"},
        {"backspace at column 0 blanks the cell", seq({{PAC_ROW15}, text("Q"), {pac(0x14, 0x70), BS}}), ""},
    };
    // Each case runs in pop-on as RCL, the input, then EOC; an empty expected caption means no
    // action at all.
    for (const auto& c : cases) {
        CEA608Decoder d;
        feedAll(d, seq({{RCL}, c.input}));
        const auto actions = feedAll(d, {EOC});
        const std::vector<Action> expected =
            c.shown.empty() ? std::vector<Action>{} : std::vector<Action>{show(c.shown)};
        EXPECT_EQ(actions, expected) << c.name;
    }
}

TEST(CEA608DecoderTest, ResetReturnsToTheInitialState)
{
    CEA608Decoder d;
    // Reset must drop this roll-up mode and its shown row.
    feedAll(d, seq({{RU3}, text("AB"), {CR}}));
    d.reset();
    // Pop-on again, nothing remembered: the first EOC reports the new caption.
    EXPECT_EQ(feedAll(d, seq({text("HI"), {EOC}})), std::vector<Action>{show("HI")});
    // Resetting after a shown pop-on caption also forgets it, so the same input again reports HI
    // rather than a swap back to blank.
    d.reset();
    EXPECT_EQ(feedAll(d, seq({text("HI"), {EOC}})), std::vector<Action>{show("HI")});
}
