#pragma once
// FlexInt: an integer that an answer may give as a number or as text; never fails on content.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace vezl {

struct FlexInt {
    std::optional<std::int64_t> value;

    // Whole numbers as they are; fractions, exponents and decimal text truncated toward zero
    // when finite and within 64 bits; "+7" and "-7" read; anything else (empty text, booleans,
    // null, arrays, objects) holds no value.
    static FlexInt fromJson(const nlohmann::json& value);

    friend bool operator==(const FlexInt&, const FlexInt&) = default;
};

} // namespace vezl
