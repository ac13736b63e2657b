#pragma once

#include "engine/AudioBridgeMode.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/samplefmt.h>
}

namespace brisen {

// The encoder's input sample format and how many bits of it carry signal.
struct AudioBridgePcmFormat {
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_FLTP;
    int bitsPerRawSample = 32;
    int bytesPerSample = 4;

    // High-resolution sources (DTS, FLAC, ALAC, MLP, TrueHD, 24/32-bit PCM) keep 24 bits in
    // lossless mode; other lossless sources are 16-bit; E-AC-3 always takes planar float.
    static AudioBridgePcmFormat choose(AVCodecID sourceCodec, AudioBridgeMode mode);
};

} // namespace brisen
