#pragma once

#include "engine/Video/Bitstream/HLSVideoRange.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace brisen {

// Which Dolby Vision case a video stream was recognised as.
enum class DVVariant {
    none,
    profile5,
    profile81,
    profile84,
    profile7,
    profile82,
    av1Profile10,
    av1Profile101,
    av1Profile104,
    av1Profile102,
    unknown
};

std::string_view toString(DVVariant variant);

// A Dolby Vision profile the route does not cover. The text starts with the session's name,
// since the session start fails with it.
class UnsupportedDVProfileError : public std::runtime_error {
public:
    UnsupportedDVProfileError(int profile, int compatID);
    int profile;
    int compatID;
};

// How a session presents its H.264, HEVC or AV1 video to the system player: the sample-entry
// code, the master playlist's CODECS / SUPPLEMENTAL-CODECS / VIDEO-RANGE, and what happens to
// Dolby Vision metadata.
struct CodecRoute {
    std::optional<std::string> codecTagOverride; // "hvc1", "dvh1", "avc1", "av01" or "dav1"
    HLSVideoRange videoRange = HLSVideoRange::sdr;
    std::string primaryCodecs;
    std::optional<std::string> supplementalCodecs;
    bool stripDolbyVisionMetadata = false;
    bool convertP7ToProfile81 = false;
    bool rewriteDoviConfigTo81 = false;
    DVVariant dvVariant = DVVariant::none;

    bool operator==(const CodecRoute&) const = default;

    // CODECS = the video part, then "," and the audio route's string when there is one.
    std::string codecsAttribute(const std::optional<std::string>& audioCodecs) const;

    // The route for a stream's parameters. `doviRecord` is FFmpeg's Dolby Vision configuration
    // record (the stream's AV_PKT_DATA_DOVI_CONF side data; FFmpeg 5.1 keeps it on the stream,
    // not the parameters); shorter than 8 bytes counts as absent. Dolby Vision signalling is
    // wanted when either flag is set. Throws UnsupportedDVProfileError for a profile the tables
    // do not cover; H.264 never throws.
    static CodecRoute resolve(const AVCodecParameters* codecpar, std::span<const uint8_t> doviRecord,
                              bool dvModeAvailable, bool keepDvh1TagWithoutDV);

    // The stream's Dolby Vision configuration side data (empty when it has none).
    static std::span<const uint8_t> doviConfigSideData(const AVStream* stream);
};

} // namespace brisen
