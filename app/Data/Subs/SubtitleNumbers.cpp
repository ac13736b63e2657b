/*
 * Converts decimal text and doubles to signed 64-bit integers. It gives nullopt, rather than
 * wrapping or saturating, for malformed or out-of-range input.
 */
#include "app/Data/Subs/SubtitleNumbers.h"

#include <cmath>
#include <limits>

namespace vezl::SubtitleNumbers {

std::optional<std::int64_t> parseSignedDecimal(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    // At most one sign is taken. A lone "+" or "-" reaches the empty check below and fails.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == text.size()) return std::nullopt;
    // Accumulated as a negative number so the minimum value fits.
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        // value is never positive, so whenever this test passes, value * 10 - digit stays at or
        // above the minimum.
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // Without a minus the minimum has no positive counterpart, so "9223372036854775808" is
        // refused.
        if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        return -value;
    }
    return value;
}

std::optional<std::int64_t> truncatedToInt64(double value)
{
    if (!std::isfinite(value)) return std::nullopt;
    const double t = std::trunc(value);
    // 2^63 is exactly representable; anything at or past it does not fit.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

} // namespace vezl::SubtitleNumbers
