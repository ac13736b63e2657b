/*
 * Parses JSON only after a quick scan of bracket depth, so input nested deeper than kMaxNesting
 * never reaches the nlohmann parser. parse throws a parse_error for too-deep or malformed input.
 * parseOrDiscarded gives a discarded value for both instead.
 */
#include "app/Domain/BoundedJson.h"

#include <optional>
#include <string>

namespace vezl::BoundedJson {

namespace {

// Where an array or object opens one level too deep, counting only brackets outside strings.
std::optional<std::size_t> tooDeepAt(QByteArrayView bytes)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Inside a string, a backslash skips the next character, so an escaped quote does not end
        // the string and brackets inside text are not counted.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) return static_cast<std::size_t>(i);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

} // namespace

nlohmann::json parse(QByteArrayView bytes)
{
    if (const auto at = tooDeepAt(bytes))
        throw nlohmann::json::parse_error::create(
            101, *at + 1, "JSON nested deeper than " + std::to_string(kMaxNesting) + " levels", nullptr);
    return nlohmann::json::parse(bytes.begin(), bytes.end());
}

nlohmann::json parseOrDiscarded(QByteArrayView bytes)
{
    if (tooDeepAt(bytes)) return nlohmann::json(nlohmann::json::value_t::discarded);
    // With exceptions off, nlohmann returns a discarded value on a syntax error, so both failure
    // paths answer alike.
    return nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

} // namespace vezl::BoundedJson
