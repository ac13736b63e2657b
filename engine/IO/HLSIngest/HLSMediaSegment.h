#pragma once

#include "engine/IO/HLSIngest/HLSSegmentCrypt.h"

#include <optional>
#include <string>

namespace brisen {

// One segment of a media playlist.
struct HLSMediaSegment {
    std::string uri;                      // the URI line, as written (callers resolve it)
    double duration = 0;                  // seconds
    bool discontinuityBefore = false;     // a discontinuity stands between the previous segment and this one
    std::optional<HLSSegmentCrypt> crypt; // present when the segment is AES-128 encrypted

    bool operator==(const HLSMediaSegment&) const = default;
};

} // namespace brisen
