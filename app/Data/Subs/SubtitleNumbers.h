#pragma once
// Number reading shared by the subtitle services' answers. Pure, any thread.
#include <QString>

#include <cstdint>
#include <optional>

namespace vezl::SubtitleNumbers {

// An optional "+" or "-" then ASCII digits only, no white space, within the signed 64-bit range.
std::optional<std::int64_t> parseSignedDecimal(const QString& text);

// A finite number truncated toward zero when it lies within the signed 64-bit range.
std::optional<std::int64_t> truncatedToInt64(double value);

} // namespace vezl::SubtitleNumbers
