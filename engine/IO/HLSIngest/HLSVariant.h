#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brisen {

// One variant stream of a master playlist.
struct HLSVariant {
    std::int64_t bandwidth = 0;              // BANDWIDTH; 0 when absent or not an integer
    std::string uri;                         // the URI line after the variant's tag, as written
    std::optional<std::string> audioGroupID; // AUDIO: the group of its separate audio renditions

    bool operator==(const HLSVariant&) const = default;
};

} // namespace brisen
