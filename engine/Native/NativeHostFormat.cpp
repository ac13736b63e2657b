/*
 * Number formatting for the native host's log lines, built on snprintf and to_chars.
 */
#include "engine/Native/NativeHostFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace brisen::nativehost {

std::string fixed2(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
}

std::string decimal(double value)
{
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[64];
    // Shortest round-trip text: 2.0 gives "2", which then gets ".0" appended, while 1e20 gives
    // "1e+20" and is left as is.
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string startPosition(const std::optional<double>& seconds) { return seconds ? fixed2(*seconds) + "s" : "nil"; }

} // namespace brisen::nativehost
