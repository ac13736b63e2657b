#pragma once
// One number put into a printf pattern, for log lines that quote their numbers in a fixed form.
#include <cstdio>
#include <string>

namespace brisen {

inline std::string numberText(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

} // namespace brisen
