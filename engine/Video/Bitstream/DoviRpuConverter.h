#pragma once

extern "C" {
#include <libavcodec/packet.h>
}

namespace brisen {

// Presents a Dolby Vision profile 7 stream as profile 8.1, packet by packet: each length-prefixed
// (4-byte) HEVC packet loses its enhancement-layer units (type 63) and its RPU (type 62) is
// rewritten as a profile 8.1 RPU by our RPU module.
class DoviRpuConverter {
public:
    // Rewrites the packet in place. True when it is unchanged (nothing to do) or was rewritten;
    // false when an RPU could not be parsed, converted or written, or memory ran out: the packet
    // is then exactly as it came in. Timestamps, flags and side data are kept. One copy per kept
    // unit and one buffer per rewritten packet; packets without RPU or EL units are not touched.
    static bool convertPacketToProfile81(AVPacket* packet);

    DoviRpuConverter() = delete;
};

} // namespace brisen
