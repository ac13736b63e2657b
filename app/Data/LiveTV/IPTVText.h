#pragma once
// IPTVText: the text rules the playlist parser and the curation share, on UTF-8 bytes (the
// parser's) and on QString (the curation's and the search's).
//
// - Spaces are the tab and the Unicode space separators (category Zs); line breaks are never
//   spaces, since the parser has split lines at them already.
// - A word is a maximal run of letters and numbers (plus "+" where asked); combining marks stay
//   with the letter they follow; every other character separates words.
// - Invalid UTF-8 counts as U+FFFD (a separator), the character the decoded text holds there.
// Pure functions, any thread.
#include <QChar>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <string>
#include <string_view>

namespace vezl::iptvtext {

// Width in bytes of the space character starting at `at`, 0 when none starts there.
std::size_t spaceWidthAt(std::string_view text, std::size_t at);
// Width in bytes of the space character ending just before `end`, 0 when none ends there.
std::size_t spaceWidthBefore(std::string_view text, std::size_t end);
// Width in bytes of the line break starting at `at` (LF, VT, FF, CR, U+0085, U+2028, U+2029).
std::size_t lineBreakWidthAt(std::string_view text, std::size_t at);

std::string_view trimmed(std::string_view text);
QStringView trimmed(QStringView text);

// Code point at `at` and its width (U+FFFD and width 1 for a byte that starts no valid one).
char32_t codePointAt(std::string_view text, std::size_t at, std::size_t* width);

bool isAscii(std::string_view text);
bool isValidUtf8(std::string_view text);
// Unicode lower case (QString::toLower's); ASCII and Arabic text take a fast path.
std::string lowercased(std::string_view utf8);
// The same into `out` (replacing what it held), so a caller that lower-cases many short texts
// reuses one buffer.
void lowercaseInto(std::string_view utf8, std::string& out);
// QString::toLower's result; ASCII and Arabic text, most channel names, skip the general case
// tables.
QString lowercased(const QString& text);

// ASCII letters compared without case; other bytes exactly.
bool startsWithNoCase(std::string_view text, std::string_view prefix);
bool containsNoCase(std::string_view text, std::string_view needle);

// Calls `word(std::string_view)` for each word of `text`; "+" joins words when `plusJoins`.
template <typename F>
void forEachWord(std::string_view text, bool plusJoins, F&& word);

template <typename F>
void forEachWord(QStringView text, bool plusJoins, F&& word);

inline bool isWordCodePoint(char32_t c, bool plusJoins);
// The same for characters outside ASCII: letters, numbers and combining marks.
bool isWordCodePointBeyondAscii(char32_t c);

// Code point order (UTF-16 order differs for characters above U+FFFF).
bool codePointLess(QStringView a, QStringView b);

// Characters as the user sees them (grapheme clusters).
qsizetype graphemeCount(const QString& text);

inline bool isWordCodePoint(char32_t c, bool plusJoins)
{
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (plusJoins && c == '+');
    }
    return isWordCodePointBeyondAscii(c);
}

template <typename F>
void forEachWord(std::string_view text, bool plusJoins, F&& word)
{
    std::size_t start = std::string_view::npos;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t width = 1;
        const auto byte = static_cast<unsigned char>(text[i]);
        const char32_t c = byte < 0x80 ? byte : codePointAt(text, i, &width);
        if (isWordCodePoint(c, plusJoins)) {
            if (start == std::string_view::npos) start = i;
        } else if (start != std::string_view::npos) {
            word(text.substr(start, i - start));
            start = std::string_view::npos;
        }
        i += width;
    }
    if (start != std::string_view::npos) word(text.substr(start));
}

template <typename F>
void forEachWord(QStringView text, bool plusJoins, F&& word)
{
    qsizetype start = -1;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype width = 1;
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (isWordCodePoint(c, plusJoins)) {
            if (start < 0) start = i;
        } else if (start >= 0) {
            word(text.mid(start, i - start));
            start = -1;
        }
        i += width;
    }
    if (start >= 0) word(text.mid(start));
}

} // namespace vezl::iptvtext
