#pragma once

#include <cstdint>
#include <optional>

namespace brisen {

// The timeline of the audio buffers a decoder emitted: the time of the first sample since the
// last re-anchoring (none before any) and how many samples followed it.
struct AudioClockAnchor {
    std::optional<double> anchorPTS;
    std::int64_t emittedSamplesSinceAnchor = 0;

    bool operator==(const AudioClockAnchor&) const = default;
};

} // namespace brisen
