#pragma once
// Text forms shared by the native host's log lines.
#include <optional>
#include <string>

namespace brisen::nativehost {

// "%.2f" of `value`.
std::string fixed2(double value);
// A number as a decimal with at least one fractional digit ("1.0", "0.25", "nan", "inf").
std::string decimal(double value);
// "true" / "false".
inline const char* flag(bool value) { return value ? "true" : "false"; }
// "%.2fs" of the start position, or "nil".
std::string startPosition(const std::optional<double>& seconds);

} // namespace brisen::nativehost
