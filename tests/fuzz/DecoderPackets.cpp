// Arbitrary bytes as the packets of a video or audio stream: the first bytes choose the codec,
// the picture size or the audio rate and channel count, the rest is cut into packets and run
// through the decoder, with flushes, skip points and interlaced-looking codecs steered by the
// bytes, and a drain at the end. A decoder may refuse to open; once open it takes every packet
// without crashing, and whatever it hands out is whole.
#include "engine/Decoder/AudioDecoder.h"
#include "engine/Decoder/SoftwareVideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <sched.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::array kVideoCodecs{AV_CODEC_ID_H264,  AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_VP9, AV_CODEC_ID_HEVC,
                                  AV_CODEC_ID_MPEG4, AV_CODEC_ID_VP8,        AV_CODEC_ID_VC1, AV_CODEC_ID_MJPEG};
constexpr std::array kAudioCodecs{AV_CODEC_ID_AAC,  AV_CODEC_ID_MP3,  AV_CODEC_ID_AC3, AV_CODEC_ID_EAC3,
                                  AV_CODEC_ID_OPUS, AV_CODEC_ID_FLAC, AV_CODEC_ID_MP2, AV_CODEC_ID_PCM_S24LE};
constexpr int kMaxPackets = 64;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
};

struct ParametersFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Cuts the next packet off the input; null at the end.
AVPacket* nextPacket(Reader& in, AVPacket* packet, int64_t& pts, uint8_t& control)
{
    if (!in.more()) return nullptr;
    control = in.byte();
    const size_t length = std::min<size_t>(size_t(in.byte()) << 3 | (control & 7), in.size - in.at);
    if (av_new_packet(packet, int(length)) < 0) return nullptr;
    std::copy(in.data + in.at, in.data + in.at + length, packet->data);
    in.at += length;
    pts += (control & 16) ? -3000 : 3600;
    packet->pts = (control & 8) ? AV_NOPTS_VALUE : pts;
    packet->dts = packet->pts;
    packet->flags = (control & 32) ? AV_PKT_FLAG_KEY : 0;
    return packet;
}

void runVideo(Reader& in, AVStream& stream)
{
    brisen::SoftwareVideoDecoder decoder;
    const auto check = [](std::shared_ptr<brisen::VideoFrame> frame, std::optional<double>, auto) {
        if (!frame || frame->width() <= 0 || frame->height() <= 0) std::abort();
    };
    try {
        decoder.open(&stream, check);
    } catch (const brisen::VideoDecoderError&) {
        return;
    }
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    int64_t pts = 0;
    uint8_t control = 0;
    for (int n = 0; n < kMaxPackets && nextPacket(in, packet.get(), pts, control); ++n) {
        if (control >> 6 == 3) decoder.flush();
        if (control >> 6 == 2) decoder.setSkipUntilPTS(double(pts) / 90000 + 0.1);
        decoder.decode(packet.get());
        av_packet_unref(packet.get());
    }
    decoder.decode(nullptr);
    decoder.close();
}

void runAudio(Reader& in, AVStream& stream)
{
    brisen::AudioDecoder decoder;
    try {
        decoder.open(&stream);
    } catch (const brisen::AudioDecoderError&) {
        return;
    }
    const auto check = [](const std::vector<brisen::AudioSampleBuffer>& buffers) {
        for (const auto& b : buffers)
            if (b.channels < 1 || b.channels > 8 || b.samples.size() != size_t(b.frameCount() * b.channels))
                std::abort();
    };
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    int64_t pts = 0;
    uint8_t control = 0;
    for (int n = 0; n < kMaxPackets && nextPacket(in, packet.get(), pts, control); ++n) {
        if (control >> 6 == 3) decoder.flush();
        check(decoder.decode(packet.get()));
        av_packet_unref(packet.get());
    }
    check(decoder.drain());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    // The video decoder threads across the CPUs the process may use: each input would start a
    // thread and a codec context per CPU, far more than the decoding costs. One CPU, one thread.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(sched_getcpu(), 0), &one);
    sched_setaffinity(0, sizeof one, &one);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    Reader in{data, size};
    const uint8_t choice = in.byte();
    const bool video = choice & 0x80;
    std::unique_ptr<AVCodecParameters, ParametersFree> parameters(avcodec_parameters_alloc());
    AVStream stream{};
    stream.codecpar = parameters.get();
    stream.time_base = {1, 90000};
    if (video) {
        parameters->codec_type = AVMEDIA_TYPE_VIDEO;
        parameters->codec_id = kVideoCodecs[choice % kVideoCodecs.size()];
        parameters->width = 16 * (1 + in.byte() % 40);
        parameters->height = 16 * (1 + in.byte() % 30);
        runVideo(in, stream);
    } else {
        parameters->codec_type = AVMEDIA_TYPE_AUDIO;
        parameters->codec_id = kAudioCodecs[choice % kAudioCodecs.size()];
        parameters->sample_rate = std::array{48000, 44100, 0, 8000}[in.byte() % 4];
        av_channel_layout_default(&parameters->ch_layout, in.byte() % 14);
        runAudio(in, stream);
    }
    return 0;
}
