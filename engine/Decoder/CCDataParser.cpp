/*
 * Splits cc_data bytes into three-byte triplets and keeps the valid ones.
 */
#include "engine/Decoder/CCDataParser.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace brisen::CCDataParser {

std::vector<CCTriplet> parseCCDataTriplets(const uint8_t* data, size_t size)
{
    std::vector<CCTriplet> triplets;
    if (!data || size < 3) return triplets;
    triplets.reserve(size / 3);
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint8_t flags = data[i];
        // Bit 2 is the valid flag and the low two bits are the type; for example, flags 0xFC give
        // a valid type 0.
        if ((flags & 0x04) == 0) continue;
        triplets.push_back({static_cast<uint8_t>(flags & 0x03), data[i + 1], data[i + 2]});
    }
    return triplets;
}

std::vector<CCTriplet> parseCCDataTriplets(const AVPacket* packet)
{
    if (!packet || packet->size <= 0) return {};
    return parseCCDataTriplets(packet->data, static_cast<size_t>(packet->size));
}

} // namespace brisen::CCDataParser
