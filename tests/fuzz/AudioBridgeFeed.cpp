// Arbitrary bytes as the packets of a source audio stream the bridge re-encodes: the first bytes
// choose the source codec, its rate and channel count and the bridge's mode, the rest is cut
// into packets and run through feed, with restarts, live jumps and flushes steered by the
// bytes. The bridge either refuses a source with its error or takes every packet without
// crashing; its output never goes backwards within a run, and every packet it handed out is
// freed.
#include "engine/Audio/AudioBridge.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Diagnostics/PacketBalanceTracker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The bridge's init lines would otherwise cost more than the work they describe.
class QuietSink : public brisen::EngineLog::Sink {
public:
    void write(brisen::EngineLog::Category, brisen::EngineLog::Level, const std::string&) override { }
};

constexpr std::array kCodecs{AV_CODEC_ID_MP3,       AV_CODEC_ID_MP2,       AV_CODEC_ID_OPUS,      AV_CODEC_ID_VORBIS,
                             AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_DTS,
                             AV_CODEC_ID_TRUEHD,    AV_CODEC_ID_MLP,       AV_CODEC_ID_AAC_LATM,  AV_CODEC_ID_FLAC,
                             AV_CODEC_ID_ALAC,      AV_CODEC_ID_PCM_F32LE};
constexpr std::array kRates{48000, 44100, 32000, 0, 96000, 8000};
// Each packet is decoded and re-encoded; a few dozen reach every path of the bridge (restarts,
// jumps, flushes) and keep an input cheap.
constexpr int kMaxPackets = 48;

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

void checkRun(const std::vector<brisen::DemuxerPacket>& out, int64_t& lastPts)
{
    for (const auto& p : out) {
        if (!p || p->size < 0) std::abort();
        if (p->pts != AV_NOPTS_VALUE) {
            if (lastPts != AV_NOPTS_VALUE && p->pts < lastPts) std::abort();
            lastPts = p->pts;
        }
    }
}

void runPackets(brisen::AudioBridge& bridge, Reader& in)
{
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    int64_t pts = 0;
    int64_t lastPts = AV_NOPTS_VALUE;
    for (int n = 0; n < kMaxPackets && in.more(); ++n) {
        const uint8_t control = in.byte();
        const size_t length = std::min<size_t>(size_t(in.byte()) << 3 | (control & 7), in.size - in.at);
        if (control >> 5 == 7) {
            bridge.startSegment();
            lastPts = AV_NOPTS_VALUE; // a new run may start anywhere
        } else if (control >> 5 == 6) {
            bridge.noteTimelineJump(double(control & 31) / 8);
        } else if (control >> 5 == 5) {
            checkRun(bridge.flush(), lastPts);
        }
        if (av_new_packet(packet.get(), int(length)) < 0) return;
        std::copy(in.data + in.at, in.data + in.at + length, packet->data);
        in.at += length;
        pts += (control & 16) ? -1000 : 1152;
        packet->pts = (control & 8) ? AV_NOPTS_VALUE : pts;
        packet->dts = packet->pts;
        try {
            checkRun(bridge.feed(packet.get()), lastPts);
        } catch (const brisen::AudioBridge::AudioBridgeError&) {
        }
        av_packet_unref(packet.get());
    }
    checkRun(bridge.flush(), lastPts);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    brisen::EngineLog::setSink(std::make_shared<QuietSink>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    std::unique_ptr<AVCodecParameters, ParametersFree> par(avcodec_parameters_alloc());
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = kCodecs[in.byte() % kCodecs.size()];
    const uint8_t shape = in.byte();
    par->sample_rate = kRates[shape % kRates.size()];
    const int channels = (shape >> 3) % 10; // 0 and 9 are out of the bridge's range
    if (channels > 0) av_channel_layout_default(&par->ch_layout, channels);
    par->bits_per_coded_sample = 16;
    par->block_align = channels * 2;
    // FLAC's encoder context is some 7 MB that FFmpeg zeroes at every open, which under
    // AddressSanitizer costs ten times a whole surround input: only every fourth input asking
    // for lossless (by its length, so no byte is spent on it) gets it.
    const bool lossless = (shape & 0x80) && size % 4 == 0;
    const auto mode = lossless ? brisen::AudioBridgeMode::lossless : brisen::AudioBridgeMode::surroundCompat;
    const int64_t balance = brisen::PacketBalanceTracker::outstanding();
    try {
        brisen::AudioBridge bridge(par.get(), AVRational{1, 90000}, mode);
        runPackets(bridge, in);
        (void)bridge.liveBytes();
        bridge.close();
    } catch (const brisen::AudioBridge::AudioBridgeError&) {
    }
    if (brisen::PacketBalanceTracker::outstanding() != balance) std::abort();
    return 0;
}
