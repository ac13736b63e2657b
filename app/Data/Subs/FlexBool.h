#pragma once
// FlexBool: a flag that an answer may give as a boolean, a number or text.
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace vezl {

struct FlexBool {
    std::optional<bool> value;

    // true/false; an integer (not 0 is true); text "true", "1", "yes" or "false", "0", "no" in
    // any letter case, untrimmed; anything else holds no value.
    static FlexBool fromJson(const nlohmann::json& value);

    friend bool operator==(const FlexBool&, const FlexBool&) = default;
};

} // namespace vezl
