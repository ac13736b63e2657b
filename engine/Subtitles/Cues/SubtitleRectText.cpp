/*
 * Splits ASS event lines into their nine fields and strips ASS markup down to plain text.
 * splitASSEventFields is shared with ASSScriptBuilder for its layout check. plainText uses it to
 * pick out the Text field, then cleanASSBody turns escapes into characters, removes brace blocks
 * and trims Unicode white space.
 */
#include "engine/Subtitles/Cues/SubtitleRectText.h"

#include "engine/Subtitles/Cues/UnicodeTrim.h"

namespace brisen {

namespace {

// Allows one leading sign; a lone "+" or "-" is not a number.
bool isBase10Integer(std::string_view s)
{
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Each '{' skips up to the nearest '}', so "{a{b}c}" leaves "c}". A '{' with no later '}' is
// copied, and so is all text after it.
std::string removeOverrideBlocks(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '{') {
            const auto close = text.find('}', i + 1);
            if (close != std::string::npos) {
                i = close + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

} // namespace

bool splitASSEventFields(std::string_view line, std::string_view (&fields)[9])
{
    std::size_t count = 0;
    std::size_t start = 0;
    // Stops after eight commas so that any commas in the Text field stay inside the ninth field.
    while (count < 8) {
        const auto comma = line.find(',', start);
        if (comma == std::string_view::npos) break;
        fields[count++] = line.substr(start, comma - start);
        start = comma + 1;
    }
    // With fewer than eight commas, count ends below 9 and the layout check fails.
    fields[count++] = line.substr(start);
    return count == 9 && isBase10Integer(fields[0]);
}

namespace SubtitleRectText {

std::optional<std::string> cleanASSBody(std::string_view text)
{
    // The escapes are replaced before the brace blocks are removed, so an escape inside a block
    // disappears with the block.
    std::string s = replaceAll(std::string(text), "\\N", "\n");
    s = replaceAll(std::move(s), "\\n", "\n");
    s = replaceAll(std::move(s), "\\h", " ");
    s = trimUnicodeWhitespace(removeOverrideBlocks(s));
    if (s.empty()) return std::nullopt;
    return s;
}

std::optional<std::string> plainText(std::string_view eventLine)
{
    constexpr std::string_view dialogue = "Dialogue: ";
    if (eventLine.substr(0, dialogue.size()) == dialogue) eventLine.remove_prefix(dialogue.size());
    std::string_view fields[9];
    if (splitASSEventFields(eventLine, fields)) return cleanASSBody(fields[8]);
    return cleanASSBody(eventLine);
}

} // namespace SubtitleRectText

} // namespace brisen
