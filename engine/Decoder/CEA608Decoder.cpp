/*
 * Decodes CEA-608 byte pairs into caption text. feed() checks parity, drops repeated control
 * pairs, and sends control codes to handleControl and printable bytes to place(). Characters go to
 * the cursor in the hidden memory in pop-on mode and to the displayed one otherwise, and
 * end-of-caption swaps the two. When a command may change the screen, emitIfChanged renders the
 * displayed rows, trimmed and joined by newlines, and returns a display or clear action only if
 * the text differs from the last one.
 */
#include "engine/Decoder/CEA608Decoder.h"

#include <algorithm>
#include <bit>

namespace brisen {

namespace {

// Rows for preamble address codes, indexed by first byte 0x10..0x17: second byte below 0x60 /
// 0x60 and above. -1 marks first bytes that carry no row.
constexpr std::array<std::array<int, 2>, 8> kPacRows{{
    {10, 10}, // 0x10
    {0, 1},   // 0x11
    {2, 3},   // 0x12
    {11, 12}, // 0x13
    {13, 14}, // 0x14
    {4, 5},   // 0x15
    {6, 7},   // 0x16
    {8, 9},   // 0x17
}};

constexpr std::array<const char*, 16> kSpecialChars{
    "\u00AE", "\u00B0", "\u00BD", "\u00BF", "\u2122", "\u00A2", "\u00A3", "\u266A",
    "\u00E0", "\u00A0", "\u00E8", "\u00E2", "\u00EA", "\u00EE", "\u00F4", "\u00FB",
};

constexpr std::array<const char*, 32> kExtendedFrSp{
    "\u00C1", "\u00C9", "\u00D3", "\u00DA", "\u00DC", "\u00FC", "\u00B4", "\u00A1", "*",      "\u2018", "-",
    "\u00A9", "\u2120", "\u00B7", "\u201C", "\u201D", "\u00C0", "\u00C2", "\u00C7", "\u00C8", "\u00CA", "\u00CB",
    "\u00EB", "\u00CE", "\u00CF", "\u00EF", "\u00D4", "\u00D9", "\u00F9", "\u00DB", "\u00AB", "\u00BB",
};

constexpr std::array<const char*, 32> kExtendedPtDeDa{
    "\u00C3", "\u00E3", "\u00CD", "\u00CC", "\u00EC", "\u00D2", "\u00F2", "\u00D5", "\u00F5", "{",      "}",
    "\\",     "^",      "_",      "\u00A6", "~",      "\u00C4", "\u00E4", "\u00D6", "\u00F6", "\u00DF", "\u00A5",
    "\u00A4", "\u2502", "\u00C5", "\u00E5", "\u00D8", "\u00F8", "\u250C", "\u2510", "\u2514", "\u2518",
};

// Each byte carries odd parity; a pair whose first byte fails is dropped whole, and a failing
// second byte is read as 0x7F.
bool hasOddParity(uint8_t byte) { return (std::popcount(static_cast<unsigned>(byte)) & 1) == 1; }

std::string trimSpaces(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

} // namespace

CEA608Decoder::CEA608Decoder() { reset(); }

void CEA608Decoder::reset()
{
    blank(displayed_);
    blank(hidden_);
    mode_ = Mode::PopOn;
    rollUpRows_ = 0;
    // Row 14 is the lowest row that preamble codes address, and it is the default for both the
    // cursor and the roll-up base.
    cursorRow_ = 14;
    cursorCol_ = 0;
    rollBaseRow_ = 14;
    lastControlPair_.reset();
    lastRendered_.clear();
}

void CEA608Decoder::blank(Memory& memory)
{
    for (auto& row : memory) row.fill(" ");
}

std::vector<CEA608Decoder::Action> CEA608Decoder::feed(uint8_t b1, uint8_t b2)
{
    if (!hasOddParity(b1)) return {};
    const bool secondGood = hasOddParity(b2);
    const uint8_t c1 = b1 & 0x7F;
    const uint8_t c2 = secondGood ? static_cast<uint8_t>(b2 & 0x7F) : uint8_t{0x7F};
    // A 0x00 0x00 pair leaves the last control pair in place, so a control repeated after padding
    // is still dropped; any other pair with a null first byte clears it.
    if (secondGood && c1 == 0) {
        if (c2 != 0) lastControlPair_.reset();
        return {};
    }
    if (c1 >= 0x10 && c1 <= 0x1F) {
        const std::pair<uint8_t, uint8_t> pair{c1, c2};
        // Every back-to-back copy of the same control pair after the first is ignored until some
        // other pair arrives.
        if (lastControlPair_ == pair) return {};
        lastControlPair_ = pair;
        return handleControl(c1, c2);
    }
    lastControlPair_.reset();
    if (c1 < 0x20) return {};
    place(basicChar(c1));
    if (c2 >= 0x20) place(basicChar(c2));
    return {};
}

std::vector<CEA608Decoder::Action> CEA608Decoder::handleControl(uint8_t c1, uint8_t c2)
{
    if (c1 >= 0x18) return {};
    if (c1 == 0x14 && c2 >= 0x20 && c2 <= 0x2F) return handleMiscControl(c2);
    if ((c1 == 0x11 && c2 >= 0x20 && c2 <= 0x2F) || (c1 == 0x17 && (c2 == 0x2E || c2 == 0x2F))) {
        place(" ");
        return {};
    }
    if (c1 == 0x11 && c2 >= 0x30 && c2 <= 0x3F) {
        place(kSpecialChars[c2 - 0x30]);
        return {};
    }
    if ((c1 == 0x12 || c1 == 0x13) && c2 >= 0x20 && c2 <= 0x3F) {
        // An extended character replaces the basic character sent just before it, so the cursor
        // steps back first.
        backspace();
        place(c1 == 0x12 ? kExtendedFrSp[c2 - 0x20] : kExtendedPtDeDa[c2 - 0x20]);
        return {};
    }
    if (c1 == 0x17 && c2 >= 0x21 && c2 <= 0x23) {
        // Moves right by one to three columns, clamped at the last column; for example, 0x17 0x22
        // moves two.
        cursorCol_ = std::min<int64_t>(cursorCol_ + (c2 - 0x20), kCols - 1);
        return {};
    }
    // Second bytes from 0x40 up are preamble addresses, but 0x10 with 0x60 and up has no row.
    if (c2 < 0x40) return {};
    if (c1 == 0x10 && c2 >= 0x60) return {};
    applyPreambleAddress(c1, c2);
    return {};
}

void CEA608Decoder::applyPreambleAddress(uint8_t c1, uint8_t c2)
{
    // For example, 0x13 0x70 selects row 12; the column and style bits are not used, and the
    // cursor goes to column 0.
    const auto& rows = kPacRows[c1 - 0x10];
    cursorRow_ = c2 < 0x60 ? rows[0] : rows[1];
    cursorCol_ = 0;
    if (mode_ == Mode::RollUp) rollBaseRow_ = cursorRow_;
}

std::vector<CEA608Decoder::Action> CEA608Decoder::handleMiscControl(uint8_t c2)
{
    switch (c2) {
    case 0x20: mode_ = Mode::PopOn; return {};
    case 0x21: backspace(); return emitIfChanged();
    case 0x24: clearRow(cursorRow_, cursorCol_); return emitIfChanged();
    case 0x25:
    case 0x26:
    case 0x27:
        mode_ = Mode::RollUp;
        // 0x25, 0x26 and 0x27 give two, three and four roll-up rows.
        rollUpRows_ = c2 - 0x23;
        rollBaseRow_ = cursorRow_;
        return {};
    case 0x29: mode_ = Mode::PaintOn; return {};
    case 0x2C: blank(displayed_); return emitIfChanged();
    case 0x2D:
        // Carriage return scrolls only in roll-up mode, but the output check runs in every mode.
        if (mode_ == Mode::RollUp) rollUp(rollUpRows_);
        return emitIfChanged();
    case 0x2E: blank(hidden_); return {};
    case 0x2F: std::swap(displayed_, hidden_); return emitIfChanged();
    default: return {};
    }
}

std::vector<CEA608Decoder::Action> CEA608Decoder::emitIfChanged()
{
    std::string text = render();
    // Unchanged text gives no action, so clearing an already empty screen stays silent.
    if (text == lastRendered_) return {};
    lastRendered_ = text;
    if (text.empty()) return {Action::clear()};
    return {Action::display(std::move(text))};
}

CEA608Decoder::Memory& CEA608Decoder::target() { return mode_ == Mode::PopOn ? hidden_ : displayed_; }

void CEA608Decoder::backspace()
{
    if (cursorRow_ < 0 || cursorRow_ >= kRows || cursorCol_ < 0 || cursorCol_ >= kCols) return;
    if (cursorCol_ > 0) --cursorCol_;
    target()[cursorRow_][cursorCol_] = " ";
}

void CEA608Decoder::clearRow(int64_t row, int64_t from)
{
    if (row < 0 || row >= kRows) return;
    for (int64_t col = std::max<int64_t>(from, 0); col < kCols; ++col) target()[row][col] = " ";
}

void CEA608Decoder::rollUp(int rows)
{
    const int64_t base = rollBaseRow_;
    if (base < 0 || base >= kRows) return;
    // For example, base 14 with 3 rows copies 13 to 12 and 14 to 13, then blanks 14, and rows
    // above 12 are untouched.
    const int64_t top = std::max<int64_t>(base - rows + 1, 0);
    for (int64_t row = top; row < base; ++row) displayed_[row] = displayed_[row + 1];
    displayed_[base].fill(" ");
    cursorRow_ = base;
    cursorCol_ = 0;
}

void CEA608Decoder::place(const std::string& character)
{
    if (cursorRow_ < 0 || cursorRow_ >= kRows || cursorCol_ < 0 || cursorCol_ >= kCols) return;
    target()[cursorRow_][cursorCol_] = character;
    if (cursorCol_ < kCols - 1) ++cursorCol_;
}

std::string CEA608Decoder::render() const
{
    static const std::string kNoBreakSpace = "\u00A0";
    std::string out;
    for (const auto& row : displayed_) {
        std::string line;
        // No-break spaces count as spaces, so trimming removes them too.
        for (const auto& cell : row) line += cell == kNoBreakSpace ? std::string(" ") : cell;
        line = trimSpaces(line);
        if (line.empty()) continue;
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// A few ASCII positions hold accented letters and symbols; other codes map to themselves, and
// anything outside 0x20 to 0x7F becomes a space.
std::string CEA608Decoder::basicChar(uint8_t code)
{
    switch (code) {
    case 0x27: return "\u2019";
    case 0x2A: return "\u00E1";
    case 0x5C: return "\u00E9";
    case 0x5E: return "\u00ED";
    case 0x5F: return "\u00F3";
    case 0x60: return "\u00FA";
    case 0x7B: return "\u00E7";
    case 0x7C: return "\u00F7";
    case 0x7D: return "\u00D1";
    case 0x7E: return "\u00F1";
    case 0x7F: return "\u2588";
    default: break;
    }
    if (code < 0x20 || code > 0x7F) return " ";
    return std::string(1, static_cast<char>(code));
}

} // namespace brisen
