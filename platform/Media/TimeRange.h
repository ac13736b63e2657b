#pragma once

#include <cmath>

namespace plat {

// A span of media time in seconds, as the player reports seekable and loaded ranges.
struct TimeRange {
    double start = 0;
    double duration = 0;

    double end() const { return start + duration; }
    bool isFinite() const { return std::isfinite(start) && std::isfinite(duration); }
    bool operator==(const TimeRange&) const = default;
};

} // namespace plat
