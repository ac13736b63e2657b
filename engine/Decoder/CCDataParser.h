#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVPacket;

namespace brisen {

// Reads the cc_data triplets (flag byte, two caption bytes) of one closed-caption packet.
namespace CCDataParser {

struct CCTriplet {
    uint8_t type = 0; // 0 = CEA-608 field 1, 1 = field 2, 2 and 3 = DTVCC
    uint8_t data0 = 0;
    uint8_t data1 = 0;
    bool operator==(const CCTriplet&) const = default;
};

// The triplets whose valid bit is set, in order; a trailing remainder shorter than a triplet is
// ignored.
std::vector<CCTriplet> parseCCDataTriplets(const uint8_t* data, size_t size);
std::vector<CCTriplet> parseCCDataTriplets(const AVPacket* packet);

} // namespace CCDataParser

} // namespace brisen
