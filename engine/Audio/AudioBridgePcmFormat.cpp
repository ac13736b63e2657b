/*
 * Picks the encoder's input sample format from the source codec and the bridge mode. The result
 * carries the format, the bits that hold signal and the bytes each sample takes.
 */
#include "engine/Audio/AudioBridgePcmFormat.h"

#include <algorithm>
#include <array>

namespace brisen {

namespace {

// These are the codecs whose sources keep 24 bits. It is a linear search, so the order does not
// matter.
constexpr std::array kHighResolutionCodecs{AV_CODEC_ID_DTS,       AV_CODEC_ID_FLAC,      AV_CODEC_ID_ALAC,
                                           AV_CODEC_ID_MLP,       AV_CODEC_ID_TRUEHD,    AV_CODEC_ID_PCM_S32LE,
                                           AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE};

} // namespace

AudioBridgePcmFormat AudioBridgePcmFormat::choose(AVCodecID sourceCodec, AudioBridgeMode mode)
{
    // surroundCompat ignores the codec entirely.
    if (mode == AudioBridgeMode::surroundCompat) return {AV_SAMPLE_FMT_FLTP, 32, 4};
    const bool highResolution = std::find(kHighResolutionCodecs.begin(), kHighResolutionCodecs.end(), sourceCodec) !=
        kHighResolutionCodecs.end();
    // 24 bits of signal travel in 32-bit interleaved samples, hence 4 bytes.
    if (highResolution) return {AV_SAMPLE_FMT_S32, 24, 4};
    return {AV_SAMPLE_FMT_S16, 16, 2};
}

} // namespace brisen
