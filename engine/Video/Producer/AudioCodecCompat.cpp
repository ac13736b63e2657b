/*
 * Maps FFmpeg codec IDs onto the native path's audio categories and gives the HLS CODECS text for
 * the categories copied as they are.
 */
#include "engine/Video/Producer/AudioCodecCompat.h"

namespace brisen {

AudioCodecCompat AudioCodecCompatTable::from(AVCodecID codecID)
{
    switch (codecID) {
    case AV_CODEC_ID_AAC: return AudioCodecCompat::aac;
    case AV_CODEC_ID_AC3: return AudioCodecCompat::ac3;
    case AV_CODEC_ID_EAC3: return AudioCodecCompat::eac3;
    case AV_CODEC_ID_FLAC: return AudioCodecCompat::flac;
    case AV_CODEC_ID_ALAC: return AudioCodecCompat::alac;
    case AV_CODEC_ID_MP3: return AudioCodecCompat::mp3;
    case AV_CODEC_ID_OPUS: return AudioCodecCompat::opus;
    case AV_CODEC_ID_TRUEHD: return AudioCodecCompat::truehd;
    case AV_CODEC_ID_DTS: return AudioCodecCompat::dts;
    case AV_CODEC_ID_VORBIS: return AudioCodecCompat::vorbis;
    // All six PCM layouts collapse into one pcm category; any ID not listed, including other PCM
    // layouts, is unsupported.
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_F32LE: return AudioCodecCompat::pcm;
    case AV_CODEC_ID_MP2: return AudioCodecCompat::mp2;
    case AV_CODEC_ID_AAC_LATM: return AudioCodecCompat::aacLatm;
    default: return AudioCodecCompat::unsupported;
    }
}

std::optional<std::string> AudioCodecCompatTable::hlsCodecsString(AudioCodecCompat compat)
{
    switch (compat) {
    // AAC always reports the AAC-LC entry, whatever the stream's profile; the categories from mp3
    // to aacLatm have no entry here and yield nothing.
    case AudioCodecCompat::aac: return "mp4a.40.2";
    case AudioCodecCompat::ac3: return "ac-3";
    case AudioCodecCompat::eac3: return "ec-3";
    case AudioCodecCompat::flac: return "fLaC";
    case AudioCodecCompat::alac: return "alac";
    default: return std::nullopt;
    }
}

} // namespace brisen
