#pragma once

extern "C" {
#include <libavcodec/codec_par.h>
}

#include <optional>
#include <string>

namespace brisen {

// How the native path can carry an audio codec: the first five are copied into the fMP4
// segments as they are, the next eight need the audio bridge, the rest are not carried.
enum class AudioCodecCompat {
    aac,
    ac3,
    eac3,
    flac,
    alac,
    mp3,
    opus,
    truehd,
    dts,
    vorbis,
    pcm,
    mp2,
    aacLatm,
    unsupported
};

struct AudioCodecCompatTable {
    static AudioCodecCompat from(AVCodecID codecID);
    // The HLS CODECS entry for a stream-copy candidate; none for the others.
    static std::optional<std::string> hlsCodecsString(AudioCodecCompat compat);
};

} // namespace brisen
