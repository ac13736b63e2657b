#pragma once

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavcodec/packet.h>
}

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace brisen {

class Demuxer;

// HEVC decoder configuration records (hvcC) and the parameter sets inside them.
class HEVCParameterSets {
public:
    // Reads the next packet of the source into the packet, as av_read_frame does (negative at
    // the end or on an error). The demuxer's read is passed here.
    using PacketReader = std::function<int(AVPacket*)>;

    static constexpr int kMaxPacketsRead = 16;

    // When the source's hvcC holds no parameter sets (they travel in-band only), reads up to 16
    // packets, keeps the first VPS, SPS and PPS of the video stream and returns a complete hvcC:
    // the source's 22-byte header, then one array each. None when no rebuild is needed (arrays
    // present, not 4-byte NAL lengths, not HEVC) or possible (a set is missing, or one is longer
    // than the record's 16-bit length field can hold). The packets read are consumed; the
    // caller seeks the source back.
    static std::optional<std::vector<uint8_t>> rebuildWithInBandParameterSets(const PacketReader& readPacket,
                                                                              int videoStreamIndex,
                                                                              const AVCodecParameters* codecpar);

    // The same over the engine's demuxer: its packets are read and freed (a read error ends the
    // search like the end of the input).
    static std::optional<std::vector<uint8_t>> rebuildWithInBandParameterSets(Demuxer& demuxer, int videoStreamIndex,
                                                                              const AVCodecParameters* codecpar);

    // The units of every array of an hvcC, in order; stops quietly at the first damaged entry.
    static std::vector<std::vector<uint8_t>> parseHVCCParameterSets(std::span<const uint8_t> hvcc);

    HEVCParameterSets() = delete;
};

} // namespace brisen
