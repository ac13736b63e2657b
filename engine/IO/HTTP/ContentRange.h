#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brisen {

// Readers of a "Content-Range" value ("bytes 0-99/1000"). Pure functions.

// The total after the last "/", spaces and tabs trimmed, as a signed decimal (an optional
// leading sign accepted); nothing without a "/", for "*" or an empty total, or text that is
// not a number.
std::optional<int64_t> parseContentRangeTotal(std::string_view value);

// The first byte of the range ("bytes 100-199/1000" gives 100); nothing when the value does
// not name a range.
std::optional<int64_t> parseContentRangeFirst(std::string_view value);

// The whole range: first and last byte (inclusive) and the total when one is named ("*" names
// none); nothing when the value does not name a range.
struct ContentRangeValue {
    int64_t first = 0;
    int64_t last = 0;
    std::optional<int64_t> total;
};
std::optional<ContentRangeValue> parseContentRange(std::string_view value);

} // namespace brisen
