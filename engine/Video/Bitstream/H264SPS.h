#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace brisen {

// Finds H.264 parameter sets in Annex B data and reads the picture size from an SPS. Used when
// a live stream switches to a programme with new parameters. Every function fails softly (no
// value) and never reads outside the bytes it is given.
class H264SPS {
public:
    struct BitReader {
        std::vector<uint8_t> bytes;
        size_t bitPosition = 0; // from the most significant bit of byte 0

        std::optional<int> u(int n); // n bits (0 for n = 0); none when the data ends
        std::optional<int> ue();     // unsigned Exp-Golomb; none at the end or after 32 zero bits
        std::optional<int> se();
    };

    struct ParameterSets {
        std::vector<uint8_t> sps; // with the NAL header byte, without start code
        std::vector<uint8_t> pps;
    };

    // The first SPS and the first PPS of the buffer; none unless both are there.
    static std::optional<ParameterSets> extractSPSandPPS(std::span<const uint8_t> annexB);

    // Picture size after cropping, from an SPS NAL unit including its header byte.
    static std::optional<std::pair<int, int>> dimensions(std::span<const uint8_t> nal);

    // Removes emulation-prevention bytes.
    static std::vector<uint8_t> unescape(std::span<const uint8_t> bytes);

    H264SPS() = delete;
};

} // namespace brisen
