/*
 * Flags for the HDR formats a display supports, compared member by member.
 */
#pragma once

namespace brisen {

struct DisplayCapabilities {
    bool supportsHDR = false;
    bool supportsDolbyVision = false;
    bool supportsHDR10 = false;
    bool supportsHLG = false;

    bool operator==(const DisplayCapabilities&) const = default;
};

} // namespace brisen
