// Arbitrary packets through the subtitle packet decoder, for every subtitle codec it serves, and
// the text it yields (and the raw bytes) through the ASS script builder and the WebVTT writer.
// Input: byte 0 picks the codec, byte 1 the markup flag and the picture size, then packets of
// [2-byte length][bytes].
#include "engine/Decoder/EmbeddedSubtitleDecoder.h"
#include "engine/Subtitles/Cues/ASSScriptBuilder.h"
#include "engine/Subtitles/WebVTTBuilder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstring>
#include <string>

namespace {

// Byte 0 modulo the table size (10) picks one of these codecs.
constexpr AVCodecID kCodecs[] = {AV_CODEC_ID_SUBRIP,       AV_CODEC_ID_ASS,      AV_CODEC_ID_SSA,
                                 AV_CODEC_ID_WEBVTT,       AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_DVD_SUBTITLE,
                                 AV_CODEC_ID_DVB_SUBTITLE, AV_CODEC_ID_XSUB,     AV_CODEC_ID_HDMV_PGS_SUBTITLE,
                                 AV_CODEC_ID_TEXT};

// The returned pointer may be null, which ends the packet loop before it starts.
std::unique_ptr<brisen::EmbeddedSubtitleDecoder> makeDecoder(uint8_t codecByte, uint8_t flags)
{
    AVCodecParameters* par = avcodec_parameters_alloc();
    par->codec_type = AVMEDIA_TYPE_SUBTITLE;
    par->codec_id = kCodecs[codecByte % (sizeof kCodecs / sizeof kCodecs[0])];
    // Flag bit 2 gives a 0×0 picture, otherwise 720×405 (720 * 9 / 16); bit 1 is the markup flag.
    const int size = (flags & 2) ? 0 : 720;
    auto decoder = brisen::EmbeddedSubtitleDecoder::make(par, size, size * 9 / 16, (flags & 1) != 0);
    avcodec_parameters_free(&par);
    return decoder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Library logging is silenced on every run so garbage packets do not flood the output.
    av_log_set_level(AV_LOG_QUIET);
    if (size < 2) return 0;
    auto decoder = makeDecoder(data[0], data[1]);
    // The builder is seeded with up to the first 64 input bytes, codec and flag bytes included.
    brisen::ASSScriptBuilder builder(std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64)));
    std::vector<brisen::WebVTTCue> vtt;
    size_t pos = 2;
    int64_t pts = 0;
    while (decoder && pos + 2 <= size) {
        // The length is big-endian and clipped to what remains: 0x01 0x00 with 10 bytes left gives
        // min(256, 10) = 10.
        const size_t length = std::min<size_t>((size_t(data[pos]) << 8) | data[pos + 1], size - pos - 2);
        pos += 2;
        AVPacket* packet = av_packet_alloc();
        // If allocation fails, decoding is skipped, but the raw bytes below are still added and
        // the position still advances.
        if (av_new_packet(packet, static_cast<int>(length)) == 0) {
            if (length > 0) std::memcpy(packet->data, data + pos, length);
            // Odd lengths carry no timestamp, so packets with and without one are both decoded.
            packet->pts = (length & 1) ? AV_NOPTS_VALUE : pts;
            // Length modulo 7 gives a duration from 0 to 600 in steps of 100.
            packet->duration = static_cast<int64_t>(length % 7) * 100;
            // Each decoded cue that has text feeds both the ASS builder and the WebVTT cue list.
            if (auto event = decoder->decode(packet, 1, 1000)) {
                for (const auto& cue : event->cues)
                    if (auto text = cue.text()) {
                        builder.add(*text, cue.startTime, cue.endTime);
                        vtt.push_back({cue.startTime, cue.endTime, *text});
                    }
            }
        }
        av_packet_free(&packet);
        // The raw packet bytes are also added as text, starting at pts / 1000 and ending at 1e300,
        // so the builder also receives unchecked text and an extreme end time.
        builder.add(std::string(reinterpret_cast<const char*>(data + pos), length), double(pts) / 1000, 1e300);
        // Advancing by the clipped length keeps pos within size, so the loop always ends.
        pos += length;
        pts += 500;
    }
    (void)builder.script();
    (void)brisen::WebVTTBuilder::body(vtt);
    (void)brisen::WebVTTBuilder::segment(vtt, 1.0, true);
    return 0;
}
