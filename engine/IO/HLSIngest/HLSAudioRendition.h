#pragma once

#include <string>

namespace brisen {

// An audio rendition of a master playlist that has a URI and a group.
struct HLSAudioRendition {
    std::string groupID;
    std::string uri;        // as written
    bool isDefault = false; // DEFAULT is exactly "YES"

    bool operator==(const HLSAudioRendition&) const = default;
};

} // namespace brisen
