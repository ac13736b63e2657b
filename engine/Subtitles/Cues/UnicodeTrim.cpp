/*
 * Trims Unicode white space from both ends of UTF-8 text by decoding one sequence at a time, and
 * replaces substrings. The trim stops at the first byte sequence that does not decode, so such
 * bytes are kept.
 */
#include "engine/Subtitles/Cues/UnicodeTrim.h"

#include <cstdint>

namespace brisen {

namespace {

bool isUnicodeSpace(char32_t c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    // Covers U+2000 to U+200A, the en quad through the hair space.
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

// Length of the valid UTF-8 sequence starting at `s[i]` with its code point, or 0.
std::size_t decodeAt(std::string_view s, std::size_t i, char32_t& out)
{
    const auto b = static_cast<uint8_t>(s[i]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is
    // 4. Any other lead byte, or a sequence running past the end, yields 0.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    // Example: for E3 80 80, n is 3 and the mask 0x0F leaves 3. Two shifts by 6 then give U+3000,
    // which isUnicodeSpace accepts.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<uint8_t>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    out = c;
    return n;
}

// Start of the UTF-8 sequence that ends at `end` (exclusive).
std::size_t sequenceStartBefore(std::string_view s, std::size_t end)
{
    std::size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

} // namespace

std::string trimUnicodeWhitespace(std::string_view text)
{
    std::size_t begin = 0;
    char32_t c = 0;
    while (begin < text.size()) {
        const auto n = decodeAt(text, begin, c);
        if (n == 0 || !isUnicodeSpace(c)) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const auto start = sequenceStartBefore(text, end);
        // The sequence must decode to exactly the bytes up to `end`. A stray continuation byte or
        // a broken sequence stops the trim there.
        if (decodeAt(text, start, c) != end - start || !isUnicodeSpace(c)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    if (from.empty()) return text;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Skipping past the inserted text stops it from being searched again, so replacing "a"
        // with "aa" still ends.
        pos += to.size();
    }
    return text;
}

} // namespace brisen
