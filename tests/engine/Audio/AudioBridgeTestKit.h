#pragma once
// What the audio bridge tests share: a fixture's audio stream opened with FFmpeg, its packets
// run through a bridge, and packets decoded back into per-channel samples that can be measured.
#include "engine/Audio/AudioBridge.h"
#include "engine/Diagnostics/PacketBalanceTracker.h"
#include "tests/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace bridge_test {

struct InputClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Input = std::unique_ptr<AVFormatContext, InputClose>;
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// The first audio stream of a media file, opened and probed.
struct AudioSource {
    Input input;
    int stream = -1;

    const AVStream& avStream() const { return *input->streams[stream]; }
    const AVCodecParameters& codecpar() const { return *avStream().codecpar; }
    AVRational timeBase() const { return avStream().time_base; }

    static AudioSource open(const std::filesystem::path& path)
    {
        AudioSource s;
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return s;
        s.input.reset(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0) return s;
        s.stream = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        return s;
    }

    // The stream's packets, in order (owned copies).
    std::vector<Packet> packets()
    {
        std::vector<Packet> out;
        for (;;) {
            Packet p(av_packet_alloc());
            if (av_read_frame(input.get(), p.get()) < 0) break;
            if (p->stream_index == stream) out.push_back(std::move(p));
        }
        return out;
    }
};

// Decoded audio: one vector of samples per channel, as doubles in [-1, 1].
struct Pcm {
    int rate = 0;
    std::string layout;
    // The timestamp of the packet whose decoding gave the first frame (a codec's priming
    // packets give none).
    int64_t firstFramePacketPts = AV_NOPTS_VALUE;
    std::vector<std::vector<double>> channels;

    int64_t samples() const { return channels.empty() ? 0 : int64_t(channels[0].size()); }

    // Root mean square of a whole channel.
    double rms(int channel) const
    {
        const auto& x = channels.at(size_t(channel));
        double power = 0;
        for (double v : x) power += v * v;
        return x.empty() ? 0 : std::sqrt(power / double(x.size()));
    }

    // Amplitude of the component at `frequency` over one second from `startSeconds` (a whole
    // number of cycles for the test tones), and the share of the window's power it carries.
    struct Tone {
        double amplitude = 0;
        double purity = 0;
    };
    Tone tone(int channel, double frequency, double startSeconds = 1.0) const
    {
        const auto& x = channels.at(size_t(channel));
        const size_t begin = size_t(startSeconds * rate);
        const size_t n = size_t(rate);
        if (x.size() < begin + n) return {};
        std::complex<double> sum = 0;
        double power = 0;
        for (size_t i = 0; i < n; ++i) {
            const double v = x[begin + i];
            sum += v * std::polar(1.0, -2 * std::numbers::pi * frequency * double(i) / rate);
            power += v * v;
        }
        const double amplitude = 2 * std::abs(sum) / double(n);
        const double meanSquare = power / double(n);
        return {amplitude, meanSquare > 0 ? (amplitude * amplitude / 2) / meanSquare : 0};
    }
};

inline double sampleAt(const AVFrame& f, int channel, int index)
{
    const auto format = static_cast<AVSampleFormat>(f.format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = f.ch_layout.nb_channels;
    const uint8_t* plane = f.extended_data[planar ? channel : 0];
    const int at = planar ? index : index * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return (plane[at] - 128) / 128.0;
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(plane)[at] / 32768.0;
    case AV_SAMPLE_FMT_S32: return reinterpret_cast<const int32_t*>(plane)[at] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(plane)[at];
    case AV_SAMPLE_FMT_DBL: return reinterpret_cast<const double*>(plane)[at];
    default: ADD_FAILURE() << "sample format " << av_get_sample_fmt_name(format); return 0;
    }
}

inline void appendFrame(Pcm& pcm, const AVFrame& f)
{
    if (pcm.channels.empty()) {
        pcm.rate = f.sample_rate;
        pcm.channels.resize(size_t(f.ch_layout.nb_channels));
        char name[128] = {};
        av_channel_layout_describe(&f.ch_layout, name, sizeof name);
        pcm.layout = name;
    }
    for (int c = 0; c < int(pcm.channels.size()) && c < f.ch_layout.nb_channels; ++c)
        for (int i = 0; i < f.nb_samples; ++i) pcm.channels[size_t(c)].push_back(sampleAt(f, c, i));
}

// Decodes packets of the given stream parameters to the end; decode errors fail the test.
template <typename PacketList>
Pcm decode(const AVCodecParameters& par, const PacketList& packets)
{
    Pcm pcm;
    const AVCodec* codec = avcodec_find_decoder(par.codec_id);
    EXPECT_TRUE(codec);
    if (!codec) return pcm;
    Codec ctx(avcodec_alloc_context3(codec));
    EXPECT_GE(avcodec_parameters_to_context(ctx.get(), &par), 0);
    EXPECT_GE(avcodec_open2(ctx.get(), codec, nullptr), 0);
    Frame frame(av_frame_alloc());
    int64_t feeding = AV_NOPTS_VALUE;
    auto drain = [&] {
        while (avcodec_receive_frame(ctx.get(), frame.get()) >= 0) {
            if (pcm.channels.empty()) pcm.firstFramePacketPts = feeding;
            appendFrame(pcm, *frame);
            av_frame_unref(frame.get());
        }
    };
    for (const auto& p : packets) {
        feeding = p->pts;
        const int rc = avcodec_send_packet(ctx.get(), p.get());
        EXPECT_GE(rc, 0) << "decoding packet at pts " << p->pts;
        drain();
    }
    avcodec_send_packet(ctx.get(), nullptr);
    drain();
    return pcm;
}

// Every source packet through the bridge, then its flush.
template <typename PacketList>
std::vector<brisen::DemuxerPacket> runThrough(brisen::AudioBridge& bridge, const PacketList& packets)
{
    std::vector<brisen::DemuxerPacket> out;
    for (const auto& p : packets)
        for (auto& q : bridge.feed(p.get())) out.push_back(std::move(q));
    for (auto& q : bridge.flush()) out.push_back(std::move(q));
    return out;
}

inline std::string layoutName(int channels)
{
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    char name[128] = {};
    av_channel_layout_describe(&layout, name, sizeof name);
    return name;
}

} // namespace bridge_test
