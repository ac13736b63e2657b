/*
 * Whitespace, line-break and UTF-8 helpers that work on raw playlist bytes as `std::string_view`
 * and on `QString`/`QStringView` text. The byte-level functions read at most a few bytes ahead,
 * and each call gives a width or verdict for one position, so callers walk the text themselves.
 * Code-point decoding underlies validation and lower-casing. Lower-casing folds ASCII and leaves
 * caseless Arabic as is in a single pass, and hands any other script to Qt. The ASCII-only
 * case-insensitive matchers, code-point ordering and grapheme counting serve name comparison and
 * search.
 */
#include "app/Data/LiveTV/IPTVText.h"

#include <QChar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vezl::iptvtext {

namespace {

std::uint8_t byteAt(std::string_view text, std::size_t at) { return static_cast<std::uint8_t>(text[at]); }

// Zs characters outside ASCII, as UTF-8: U+00A0, U+1680, U+2000-U+200A, U+202F, U+205F, U+3000.
std::size_t wideSpaceWidth(std::uint8_t a, std::uint8_t b, int c)
{
    // 0xC2 needs only its second byte, so it is tested before `c`; a negative `c` means the text
    // ends after two bytes, which rules out every three-byte space (U+2007, E2 80 87, gives 3).
    if (a == 0xC2) return b == 0xA0 ? 2 : 0;
    if (c < 0) return 0;
    if (a == 0xE1) return (b == 0x9A && c == 0x80) ? 3 : 0;
    if (a == 0xE2 && b == 0x80) return ((c >= 0x80 && c <= 0x8A) || c == 0xAF) ? 3 : 0;
    if (a == 0xE2 && b == 0x81) return c == 0x9F ? 3 : 0;
    if (a == 0xE3) return (b == 0x80 && c == 0x80) ? 3 : 0;
    return 0;
}

// Arabic letters, digits and marks have no case: lower-casing leaves them as they are.
bool isCaseless(char32_t c)
{
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
        (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool isCombiningMark(char32_t c)
{
    const auto category = QChar::category(static_cast<char32_t>(c));
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
        category == QChar::Mark_Enclosing;
}

} // namespace

std::size_t spaceWidthAt(std::string_view text, std::size_t at)
{
    // Returns the byte width of the space starting at `at`, or 0; no lead byte below 0xC2 can
    // begin a non-ASCII space, and two bytes must remain.
    if (at >= text.size()) return 0;
    const std::uint8_t a = byteAt(text, at);
    if (a == ' ' || a == '\t') return 1;
    if (a < 0xC2 || at + 1 >= text.size()) return 0;
    const int c = at + 2 < text.size() ? byteAt(text, at + 2) : -1;
    return wideSpaceWidth(a, byteAt(text, at + 1), c);
}

std::size_t spaceWidthBefore(std::string_view text, std::size_t end)
{
    // Looks back for a two-byte, then a three-byte space ending at `end`; for "x\xC2\xA0" with end
    // 3, the check at 1 gives 2.
    if (end == 0 || end > text.size()) return 0;
    const std::uint8_t last = byteAt(text, end - 1);
    if (last == ' ' || last == '\t') return 1;
    if (last < 0x80) return 0;
    if (end >= 2 && spaceWidthAt(text, end - 2) == 2) return 2;
    if (end >= 3 && spaceWidthAt(text, end - 3) == 3) return 3;
    return 0;
}

std::size_t lineBreakWidthAt(std::string_view text, std::size_t at)
{
    // The caller must pass `at` below the text size. The range 0x0A-0x0D covers LF, VT, FF and CR;
    // C2 85 is NEL, and E2 80 A8/A9 are the line and paragraph separators.
    const std::uint8_t a = byteAt(text, at);
    if (a >= '\n' && a <= '\r') return 1;
    if (a == 0xC2) return (at + 1 < text.size() && byteAt(text, at + 1) == 0x85) ? 2 : 0;
    if (a == 0xE2 && at + 2 < text.size() && byteAt(text, at + 1) == 0x80) {
        const std::uint8_t c = byteAt(text, at + 2);
        return (c == 0xA8 || c == 0xA9) ? 3 : 0;
    }
    return 0;
}

std::string_view trimmed(std::string_view text)
{
    std::size_t begin = 0;
    while (std::size_t w = spaceWidthAt(text, begin)) begin += w;
    std::size_t end = text.size();
    // The `end > begin` bound makes all-space text yield an empty view instead of trimming back
    // over the leading run.
    while (end > begin) {
        const std::size_t w = spaceWidthBefore(text, end);
        if (w == 0) break;
        end -= w;
    }
    return text.substr(begin, end - begin);
}

QStringView trimmed(QStringView text)
{
    // Only tab and Zs characters are trimmed, so line breaks at either end are kept.
    const auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

// A malformed sequence gives U+FFFD with width 1, so callers step one byte past it. Lead bytes C0,
// C1, F5-FF and stray continuation bytes fail at once. For C3 A9, 0x03 << 6 | 0x29 gives U+00E9
// with width 2.
char32_t codePointAt(std::string_view text, std::size_t at, std::size_t* width)
{
    const std::uint8_t a = byteAt(text, at);
    *width = 1;
    if (a < 0x80) return a;
    int length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (a >= 0xC2 && a <= 0xDF) {
        length = 2;
        value = a & 0x1F;
        minimum = 0x80;
    } else if (a >= 0xE0 && a <= 0xEF) {
        length = 3;
        value = a & 0x0F;
        minimum = 0x800;
    } else if (a >= 0xF0 && a <= 0xF4) {
        length = 4;
        value = a & 0x07;
        minimum = 0x10000;
    } else
        return 0xFFFD;
    if (at + length > text.size()) return 0xFFFD;
    for (int k = 1; k < length; ++k) {
        const std::uint8_t b = byteAt(text, at + k);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        value = (value << 6) | (b & 0x3F);
    }
    // The minimum rejects overlong forms, such as E0 80 80 decoding to 0, below 0x800; surrogates
    // and values above U+10FFFF are refused too.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
    *width = static_cast<std::size_t>(length);
    return value;
}

bool isAscii(std::string_view text)
{
    std::size_t i = 0;
    // Eight bytes at a time through memcpy, which avoids unaligned loads; the mask picks the high
    // bit of each byte.
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if ((word & 0x8080808080808080ull) != 0) return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                       [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
}

bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        std::size_t width = 1;
        // A correctly encoded U+FFFD (EF BF BD) comes back with width 3, so only width 1 marks an
        // invalid byte.
        if (codePointAt(text, i, &width) == 0xFFFD && width == 1) return false;
        i += width;
    }
    return true;
}

std::string lowercased(std::string_view utf8)
{
    std::string out;
    lowercaseInto(utf8, out);
    return out;
}

// `out` is overwritten. Decoding reads `utf8`, not `out`, so the ASCII folded in place cannot
// disturb it. An invalid byte decodes to U+FFFD, which is not caseless, and sends the whole text
// down the Qt path.
void lowercaseInto(std::string_view utf8, std::string& out)
{
    out.assign(utf8);
    std::size_t i = 0;
    while (i < out.size()) {
        const auto byte = static_cast<std::uint8_t>(out[i]);
        std::size_t width = 1;
        if (byte < 0x80) {
            if (byte >= 'A' && byte <= 'Z') out[i] = static_cast<char>(byte + ('a' - 'A'));
        } else if (!isCaseless(codePointAt(utf8, i, &width))) {
            // Other scripts' mappings (some change the length) come from Qt's tables.
            out = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toLower().toStdString();
            return;
        }
        i += width;
    }
}

QString lowercased(const QString& text)
{
    // When no ASCII capital appears and nothing needs Qt, the input itself is returned, with no
    // new buffer.
    bool upper = false;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 && !isCaseless(c.unicode())) return text.toLower();
        upper = upper || (c >= u'A' && c <= u'Z');
    }
    if (!upper) return text;
    QString out(text.size(), Qt::Uninitialized);
    std::transform(text.cbegin(), text.cend(), out.begin(),
                   [](QChar c) { return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + (u'a' - u'A')) : c; });
    return out;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    // Only ASCII letters are folded; every other byte must match exactly.
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        char b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + ('a' - 'A'));
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + ('a' - 'A'));
        if (a != b) return false;
    }
    return true;
}

bool containsNoCase(std::string_view text, std::string_view needle)
{
    if (needle.empty()) return true;
    if (text.size() < needle.size()) return false;
    const char first = needle.front();
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    // For an ASCII letter, setting or clearing bit 0x20 gives its two cases, so 'q' yields 'q' and
    // 'Q'.
    const char lower = letter ? static_cast<char>(first | 0x20) : first;
    const char upper = letter ? static_cast<char>(first & ~0x20) : first;
    // One pass looking for the first byte, then a compare only where it matches: a set search
    // (find_first_of) would scan the candidate set once per byte of text.
    const std::size_t last = text.size() - needle.size();
    if (!letter) {
        // `find` returns npos when nothing is left, which exceeds `last` and ends the loop.
        for (std::size_t at = text.find(first); at <= last; at = text.find(first, at + 1)) {
            if (startsWithNoCase(text.substr(at), needle)) return true;
        }
        return false;
    }
    for (std::size_t at = 0; at <= last; ++at) {
        const char c = text[at];
        if ((c == lower || c == upper) && startsWithNoCase(text.substr(at), needle)) return true;
    }
    return false;
}

bool isWordCodePointBeyondAscii(char32_t c) { return QChar::isLetterOrNumber(c) || isCombiningMark(c); }

bool codePointLess(QStringView a, QStringView b)
{
    // Raw UTF-16 order ranks surrogates below E000-FFFF. `rank` moves surrogates to F800-FFFF and
    // shifts E000-FFFF down to D800-F7FF. U+FFFD then ranks F7FD, below the high surrogate D83D of
    // U+1F600, which ranks F83D, as code-point order requires. A shorter string whose units all
    // match its longer partner sorts first.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y) continue;
        // Surrogates (D800-DFFF) stand for code points above every BMP character.
        const auto rank = [](char16_t u) {
            const int v = u;
            return v >= 0xD800 && v <= 0xDFFF ? v + 0x2000 : v >= 0xE000 ? v - 0x800 : v;
        };
        return rank(x) < rank(y);
    }
    return a.size() < b.size();
}

qsizetype graphemeCount(const QString& text)
{
    // Each boundary after the start ends one user-perceived character, so "e" plus a combining
    // acute counts 1. `searchChannels` uses this count to refuse queries under two characters.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

} // namespace vezl::iptvtext
