#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace brisen {

// How many segments a live playlist shows: the DVR window (60 s without one) over the target
// segment duration, at least 8.
struct LiveWindowSizing {
    double targetSegmentDurationSeconds = 4.0;
    std::optional<double> dvrWindowSeconds;

    std::int64_t windowSegmentCount() const
    {
        const double window = dvrWindowSeconds.value_or(60.0);
        const double count = std::ceil(window / std::max(targetSegmentDurationSeconds, 0.5));
        if (!std::isfinite(count)) return 8;
        return std::max<std::int64_t>(8, static_cast<std::int64_t>(std::min(count, 1e9)));
    }

    bool operator==(const LiveWindowSizing&) const = default;
};

} // namespace brisen
