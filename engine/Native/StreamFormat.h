#pragma once
// StreamFormat: what the native host's track dumps print about one stream the system player
// found, read from the stream's caps text ("video/x-h264, stream-format=(string)avc, ...").
// The codec is given as the four-character code the stream carries in MP4 ("avc1", "hvc1",
// "mp4a" for AAC is written "aac " as audio formats name it, "ac-3", "ec-3", "fLaC", ...);
// colour tags as the names the MP4 colour boxes use ("ITU_R_709_2", "SMPTE_ST_2084_PQ", ...).
#include "platform/Media/MediaStreamInfo.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brisen {

struct StreamFormat {
    // Reads `stream`; never fails (what the caps do not say stays empty or 0).
    static StreamFormat from(const plat::MediaStreamInfo& stream);

    std::string mediaType;       // "vide", "soun", "sbtl" or "meta"
    std::uint32_t codecType = 0; // 0 when the caps name no codec we know
    bool hasDescription = false; // the caps said anything at all

    int sampleRate = 0;
    int channels = 0;
    int bitsPerChannel = 0; // 0 for compressed audio

    int width = 0;
    int height = 0;
    std::string colorPrimaries;
    std::string transferFunction;
    std::string yCbCrMatrix;
    std::optional<bool> fullRange;

    // "sr=48000 ch=2 bits=0 fmt=aac  layoutTag=0x650002", or "layoutTag=<missing>" alone.
    std::string audioDescription() const;
    // "dim=320x240 primaries=ITU_R_709_2 transfer=ITU_R_709_2 matrix=ITU_R_709_2 fullRange=false".
    std::string videoDescription() const;
};

} // namespace brisen
