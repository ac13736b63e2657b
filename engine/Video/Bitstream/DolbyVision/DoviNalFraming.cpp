/*
 * Adds and removes HEVC emulation prevention bytes, counting the run of zero bytes seen so far.
 */
#include "engine/Video/Bitstream/DolbyVision/DoviNalFraming.h"

namespace brisen::dovi {

std::vector<uint8_t> DoviNalFraming::unescape(std::span<const uint8_t> escaped)
{
    std::vector<uint8_t> out;
    out.reserve(escaped.size());
    int zeros = 0;
    for (uint8_t b : escaped) {
        if (b == 3 && zeros >= 2) {
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::vector<uint8_t> DoviNalFraming::escape(std::span<const uint8_t> payload)
{
    std::vector<uint8_t> out;
    out.reserve(payload.size() + payload.size() / 16 + 4);
    int zeros = 0;
    for (uint8_t b : payload) {
        // 00 00 01 becomes 00 00 03 01. A payload that ends in 00 00 gets nothing appended, since
        // a 0x03 is only inserted before a following byte.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

} // namespace brisen::dovi
