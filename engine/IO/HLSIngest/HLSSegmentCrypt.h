#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace brisen {

// How one AES-128 segment of a media playlist is decrypted.
struct HLSSegmentCrypt {
    std::string keyURI;                // the key tag's URI attribute, as written
    std::array<std::uint8_t, 16> iv{}; // the explicit IV, else the segment's sequence-number IV

    bool operator==(const HLSSegmentCrypt&) const = default;
};

} // namespace brisen
