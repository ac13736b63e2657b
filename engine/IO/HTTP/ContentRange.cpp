/*
 * Parses a Content-Range value such as 'bytes 100-199/1000' into its first byte, last byte and
 * total, splitting at the first space, the dash and the slash. Each parser returns nullopt for
 * text it cannot read, never a partial value.
 */
#include "engine/IO/HTTP/ContentRange.h"

#include <charconv>
#include <string>

namespace brisen {

namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Accepts one leading '+', then needs from_chars to take every character; from_chars also refuses
// values past int64_t. A '-' sign still passes here, so callers that need plain digits check for
// them first.
std::optional<int64_t> decimal(std::string_view s)
{
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace

std::optional<int64_t> parseContentRangeTotal(std::string_view value)
{
    // The last '/' starts the total; '*', an unknown total, gives nullopt just as non-numeric text
    // does.
    const auto slash = value.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto total = trimmed(value.substr(slash + 1));
    if (total.empty() || total == "*") return std::nullopt;
    // "+-5" and "-+5" are not numbers; from_chars refuses a sign after the one we strip.
    if (total.size() > 1 && total.front() == '+' && (total[1] == '-' || total[1] == '+')) return std::nullopt;
    return decimal(total);
}

std::optional<int64_t> parseContentRangeFirst(std::string_view value)
{
    auto s = trimmed(value);
    // Everything up to the first space is the unit, skipped without being checked.
    const auto space = s.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    s = trimmed(s.substr(space + 1));
    const auto dash = s.find('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    const auto first = s.substr(0, dash);
    // Only digits may precede the dash, so a signed first byte is refused.
    for (char c : first)
        if (c < '0' || c > '9') return std::nullopt;
    return decimal(first);
}

std::optional<ContentRangeValue> parseContentRange(std::string_view value)
{
    const auto first = parseContentRangeFirst(value);
    if (!first) return std::nullopt;
    auto s = trimmed(value);
    s = trimmed(s.substr(s.find(' ') + 1));
    const auto dash = s.find('-');
    // The slash is searched for after the dash; a range with no total part is refused.
    const auto slash = s.find('/', dash);
    if (slash == std::string_view::npos) return std::nullopt;
    const auto lastText = trimmed(s.substr(dash + 1, slash - dash - 1));
    if (lastText.empty()) return std::nullopt;
    for (char c : lastText)
        if (c < '0' || c > '9') return std::nullopt;
    const auto last = decimal(lastText);
    if (!last) return std::nullopt;
    const auto totalText = trimmed(s.substr(slash + 1));
    std::optional<int64_t> total;
    // A '*' total is kept as an absent total; any other text must parse, through
    // parseContentRangeTotal on the whole value.
    if (totalText != "*") {
        total = parseContentRangeTotal(value);
        if (!total) return std::nullopt;
    }
    return ContentRangeValue{*first, *last, total};
}

} // namespace brisen
