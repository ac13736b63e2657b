// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Audio/AudioBridge.h"
#include "tests/engine/Audio/AudioBridgeTestKit.h"
#include "tests/support/EngineLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <thread>

using brisen::AudioBridge;
using brisen::AudioBridgeMode;
using brisen::DemuxerPacket;
using brisen::PacketBalanceTracker;
using namespace bridge_test;

namespace {

constexpr double kToneHz = 440;

struct CodecCase {
    const char* fixture;
    int sourceChannels;
    bool highResolution; // 24 bits kept in lossless mode
};

struct RoundTrip {
    AudioSource source;
    std::vector<Packet> sourcePackets;
    Pcm sourcePcm;
    std::unique_ptr<AudioBridge> bridge;
    std::vector<DemuxerPacket> output;
    Pcm outputPcm;
};

RoundTrip roundTrip(const std::string& fixture, AudioBridgeMode mode)
{
    RoundTrip r;
    r.source = AudioSource::open(vezl::test::mediaFixture(fixture));
    EXPECT_GE(r.source.stream, 0);
    if (r.source.stream < 0) return r;
    r.sourcePackets = r.source.packets();
    r.sourcePcm = decode(r.source.codecpar(), r.sourcePackets);
    r.bridge = std::make_unique<AudioBridge>(&r.source.codecpar(), r.source.timeBase(), mode);
    r.output = runThrough(*r.bridge, r.sourcePackets);
    r.outputPcm = decode(*r.bridge->encoderCodecpar(), r.output);
    return r;
}

// The output timeline starts at the source packet whose decoding gave the first frame.
int64_t expectedStart(const RoundTrip& r)
{
    return av_rescale_q(r.sourcePcm.firstFramePacketPts, r.source.timeBase(), r.bridge->encoderTimeBase());
}

// What FFmpeg's decoders call the layouts the bridge encodes: E-AC-3 carries its surround pair
// as side channels.
std::string decodedLayoutName(int channels, AudioBridgeMode mode)
{
    if (channels == 6 && mode == AudioBridgeMode::surroundCompat) return "5.1(side)";
    return layoutName(channels);
}

// Within one run the output is sample-continuous: each packet starts where the last ended.
void expectContinuous(const std::vector<DemuxerPacket>& packets, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, packets.size());
    for (size_t i = from + 1; i < to; ++i) {
        ASSERT_EQ(packets[i]->pts, packets[i - 1]->pts + packets[i - 1]->duration) << "packet " << i;
        ASSERT_EQ(packets[i]->dts, packets[i]->pts);
    }
}

struct RoundTripCase {
    CodecCase codec;
    AudioBridgeMode mode;
};

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.codec.fixture << " " << brisen::toRaw(c.mode); }

std::vector<RoundTripCase> roundTripCases()
{
    const CodecCase codecs[] = {
        {"mp3.mp3", 2, false},    {"opus.opus", 2, false},     {"vorbis.ogg", 2, false},
        {"mp2.mp2", 2, false},    {"pcm-s16le.wav", 2, false}, {"pcm-s24le-7.1.wav", 8, true},
        {"dts-5.1.dts", 6, true}, {"truehd-5.1.mka", 6, true}, {"aac-latm.ts", 2, false},
    };
    std::vector<RoundTripCase> cases;
    for (const auto& codec : codecs)
        for (const auto mode : brisen::kAllAudioBridgeModes) cases.push_back({codec, mode});
    return cases;
}

class AudioBridgeRoundTrip : public testing::TestWithParam<RoundTripCase> { };

} // namespace

// Sine in, sine out: every codec the system player cannot decode comes back from the bridge as
// FLAC or E-AC-3 with the source's duration, the channel layout the mode allows, and the tone
// at the source's level, on a continuous timeline that starts at the source's first timestamp.
TEST_P(AudioBridgeRoundTrip, ToneSurvivesWithDurationAndLayout)
{
    const auto& [codec, mode] = GetParam();
    const int64_t balanceBefore = PacketBalanceTracker::outstanding();
    {
        RoundTrip r = roundTrip(codec.fixture, mode);
        ASSERT_TRUE(r.bridge);
        const bool lossless = mode == AudioBridgeMode::lossless;
        const int channels = std::min(codec.sourceChannels, lossless ? 8 : 6);
        const auto par = r.bridge->encoderCodecpar();
        ASSERT_TRUE(par);
        EXPECT_EQ(par->codec_id, lossless ? AV_CODEC_ID_FLAC : AV_CODEC_ID_EAC3);
        EXPECT_EQ(par->ch_layout.nb_channels, channels);
        EXPECT_EQ(par->sample_rate, r.source.codecpar().sample_rate);
        EXPECT_EQ(r.bridge->encoderTimeBase().num, 1);
        EXPECT_EQ(r.bridge->encoderTimeBase().den, par->sample_rate);
        if (lossless) {
            EXPECT_EQ(par->bits_per_raw_sample, codec.highResolution ? 24 : 16);
        } else {
            EXPECT_EQ(par->bit_rate, channels * 128000);
        }

        ASSERT_FALSE(r.output.empty());
        expectContinuous(r.output);
        // The encoder's own priming (E-AC-3 holds back 256 samples) is the only offset.
        EXPECT_EQ(r.output.front()->pts + par->initial_padding, expectedStart(r));

        EXPECT_EQ(r.outputPcm.layout, decodedLayoutName(channels, mode));
        AVChannelLayout encoded{};
        av_channel_layout_default(&encoded, channels);
        EXPECT_EQ(av_channel_layout_compare(&par->ch_layout, &encoded), 0);
        ASSERT_EQ(int(r.outputPcm.channels.size()), channels);
        const int64_t in = r.sourcePcm.samples();
        const int64_t out = r.outputPcm.samples();
        if (lossless) {
            EXPECT_EQ(out, in);
        } else {
            // The priming and the last frame padded to a whole frame of 1536.
            EXPECT_GE(out, in);
            EXPECT_LE(out, in + par->initial_padding + 1536);
        }
        for (int c : {0, 1}) {
            const auto want = r.sourcePcm.tone(c, kToneHz);
            const auto got = r.outputPcm.tone(c, kToneHz);
            SCOPED_TRACE("channel " + std::to_string(c));
            EXPECT_GT(want.amplitude, 0.05);
            EXPECT_NEAR(got.amplitude, want.amplitude, want.amplitude * 0.03);
            EXPECT_GT(got.purity, 0.98);
            // Over the whole stream too: no stretch of silence or noise anywhere.
            EXPECT_NEAR(20 * std::log10(r.outputPcm.rms(c)), 20 * std::log10(r.sourcePcm.rms(c)), 0.3);
        }
        if (channels > 2) {
            const auto centre = r.outputPcm.tone(2, kToneHz);
            EXPECT_LT(centre.amplitude, 0.01) << "silent channels stay silent";
        }
    }
    EXPECT_EQ(PacketBalanceTracker::outstanding(), balanceBefore);
}

INSTANTIATE_TEST_SUITE_P(Codecs, AudioBridgeRoundTrip, testing::ValuesIn(roundTripCases()), [](const auto& info) {
    std::string name = info.param.codec.fixture;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name + "_" + brisen::toRaw(info.param.mode);
});

namespace {

// A bridge over a fixture's audio, with its source packets.
struct Rig {
    explicit Rig(const std::string& fixture, AudioBridgeMode mode = AudioBridgeMode::surroundCompat)
        : source(AudioSource::open(vezl::test::mediaFixture(fixture)))
    {
        packets = source.packets();
        bridge = std::make_unique<AudioBridge>(&source.codecpar(), source.timeBase(), mode);
    }
    std::vector<DemuxerPacket> feedRange(size_t from, size_t to)
    {
        std::vector<DemuxerPacket> out;
        for (size_t i = from; i < std::min(to, packets.size()); ++i)
            for (auto& q : bridge->feed(packets[i].get())) out.push_back(std::move(q));
        return out;
    }
    int64_t sourcePtsInOutput(size_t index) const
    {
        return av_rescale_q(packets[index]->pts, source.timeBase(), bridge->encoderTimeBase());
    }
    AudioSource source;
    std::vector<Packet> packets;
    std::unique_ptr<AudioBridge> bridge;
};

void append(std::vector<DemuxerPacket>& to, std::vector<DemuxerPacket> more)
{
    for (auto& p : more) to.push_back(std::move(p));
}

} // namespace

// A producer restart (a seek) rebases the output on the first packet fed after it, and a
// restart after the input had ended rebuilds the drained encoder so the next run encodes again.
TEST(AudioBridge, RestartRebasesTheTimelineAndReusesADrainedBridge)
{
    vezl::test::EngineLogCapture log;
    Rig rig("pcm-s16le.wav", AudioBridgeMode::lossless);
    ASSERT_GT(rig.packets.size(), 20u);
    auto first = rig.feedRange(0, rig.packets.size());
    append(first, rig.bridge->flush());
    expectContinuous(first);
    EXPECT_TRUE(rig.bridge->flush().empty()) << "a second flush in one run gives nothing";
    EXPECT_EQ(log.matching("[AudioBridge] EOF flush emitted").size(), 1u);

    // A seek back into the middle, after the end was reached.
    const size_t resume = rig.packets.size() / 2;
    rig.bridge->startSegment();
    EXPECT_TRUE(log.has("[AudioBridge] encoder rebuilt after EOF drain (producer restart into a finished session)"));
    auto second = rig.feedRange(resume, rig.packets.size());
    append(second, rig.bridge->flush());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front()->pts, rig.sourcePtsInOutput(resume));
    expectContinuous(second);
    const Pcm decoded = decode(*rig.bridge->encoderCodecpar(), second);
    const int64_t fedSamples = (first.back()->pts + first.back()->duration) - rig.sourcePtsInOutput(resume);
    EXPECT_EQ(decoded.samples(), fedSamples) << "the second run holds exactly the samples fed to it";

    // A restart mid-run drops what the FIFO held and starts over at the new position.
    rig.bridge->startSegment();
    auto third = rig.feedRange(3, 10);
    ASSERT_FALSE(third.empty());
    EXPECT_EQ(third.front()->pts, rig.sourcePtsInOutput(3));
}

// The output timeline moves only by encoded samples and by an explicit live jump: the
// source's own timestamps after the first frame do not steer it.
TEST(AudioBridge, TimelineIsContinuousAndMovesOnlyByLiveJumps)
{
    vezl::test::EngineLogCapture log;
    Rig rig("mp3.mp3");
    auto before = rig.feedRange(0, 20);
    ASSERT_FALSE(before.empty());
    const int64_t next = rig.bridge->nextEncoderPTS();

    rig.bridge->noteTimelineJump(-1);
    rig.bridge->noteTimelineJump(0);
    EXPECT_EQ(rig.bridge->nextEncoderPTS(), next);
    rig.bridge->noteTimelineJump(0.5);
    EXPECT_EQ(rig.bridge->nextEncoderPTS(), next + 24000);
    EXPECT_TRUE(log.has("[AudioBridge] live timeline jump: +0.500s (24000 samples) at encoder pts " +
                        std::to_string(next + 24000)));
    EXPECT_EQ(log.matching("[AudioBridge] live timeline jump").size(), 1u);

    // Source timestamps that jump back and forth change nothing once the run has started.
    std::vector<DemuxerPacket> after;
    for (size_t i = 20; i < rig.packets.size(); ++i) {
        rig.packets[i]->pts = (i % 2) ? 5 : 900000000;
        append(after, rig.bridge->feed(rig.packets[i].get()));
    }
    append(after, rig.bridge->flush());
    ASSERT_FALSE(after.empty());
    // The jump lands at the first frame encoded after it.
    EXPECT_EQ(after.front()->pts - before.back()->pts - before.back()->duration, 24000);
    expectContinuous(after);
}

// close() releases everything at once; a pump that comes back afterwards gets nothing, the
// parameters a muxer already took stay valid, and every packet handed out is still balanced.
TEST(AudioBridge, CloseMakesEveryOperationHarmless)
{
    const int64_t balance = PacketBalanceTracker::outstanding();
    {
        Rig rig("opus.opus");
        const auto parameters = rig.bridge->encoderCodecpar();
        auto out = rig.feedRange(0, 10);
        EXPECT_GT(rig.bridge->liveBytes().fifoSamples, 0) << "a partial frame waits in the FIFO";
        rig.bridge->close();
        rig.bridge->close();
        EXPECT_TRUE(rig.bridge->feed(rig.packets[10].get()).empty());
        EXPECT_TRUE(rig.bridge->flush().empty());
        EXPECT_EQ(rig.bridge->liveBytes(), AudioBridge::LiveBytes{});
        EXPECT_EQ(rig.bridge->encoderCodecpar(), nullptr);
        rig.bridge->startSegment();
        rig.bridge->noteTimelineJump(1);
        EXPECT_EQ(parameters->codec_id, AV_CODEC_ID_EAC3);
        EXPECT_GT(PacketBalanceTracker::outstanding(), balance) << "the caller still holds its packets";
    }
    EXPECT_EQ(PacketBalanceTracker::outstanding(), balance);
}

// What the bridge holds is reported in samples and bytes of the encoder's input format.
TEST(AudioBridge, LiveBytesCountTheQueuedSamples)
{
    struct Case {
        AudioBridgeMode mode;
        int bytesPerSample;
    };
    for (const Case c : {Case{AudioBridgeMode::surroundCompat, 4}, Case{AudioBridgeMode::lossless, 2}}) {
        SCOPED_TRACE(brisen::toRaw(c.mode));
        Rig rig("mp2.mp2", c.mode);
        EXPECT_EQ(rig.bridge->liveBytes(), AudioBridge::LiveBytes{});
        auto out = rig.feedRange(0, 1); // one MP2 frame of 1152 samples: less than an encoder frame
        const auto live = rig.bridge->liveBytes();
        EXPECT_EQ(live.fifoSamples, 1152);
        EXPECT_EQ(live.fifoBytes, 1152 * 2 * c.bytesPerSample);
        EXPECT_EQ(live.swrDelaySamples, 0) << "no rate change, nothing held in the resampler";
        EXPECT_EQ(live.swrBytes, 0);
    }
}

namespace {

struct ParametersFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using Parameters = std::unique_ptr<AVCodecParameters, ParametersFree>;

Parameters audioParameters(AVCodecID codec, int rate, int channels)
{
    Parameters p(avcodec_parameters_alloc());
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->codec_id = codec;
    p->sample_rate = rate;
    if (channels > 0) av_channel_layout_default(&p->ch_layout, channels);
    if (channels > 0 && p->ch_layout.nb_channels != channels) {
        av_channel_layout_uninit(&p->ch_layout);
        p->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        p->ch_layout.nb_channels = channels;
    }
    return p;
}

} // namespace

// A source the bridge cannot take gives the error of the step that refused it, with FFmpeg's
// code, and leaves nothing behind.
TEST(AudioBridge, ConstructionFailuresNameTheStepThatRefused)
{
    using Kind = AudioBridge::AudioBridgeError::Kind;
    struct Case {
        const char* name;
        AVCodecID codec;
        int rate;
        int channels;
        AudioBridgeMode mode;
        Kind kind;
        std::string description;
    };
    const Case cases[] = {
        {"no decoder", AV_CODEC_ID_NONE, 48000, 2, AudioBridgeMode::lossless, Kind::decoderNotFound,
         "AudioBridge: no FFmpeg decoder for source codec id 0"},
        {"PCM without channels", AV_CODEC_ID_PCM_S16LE, 48000, 0, AudioBridgeMode::lossless, Kind::decoderOpenFailed,
         "AudioBridge: source decoder open failed (" + std::to_string(AVERROR(EINVAL)) + ")"},
        {"a rate FLAC cannot carry", AV_CODEC_ID_PCM_S16LE, 700000, 2, AudioBridgeMode::lossless,
         Kind::encoderOpenFailed, "AudioBridge: encoder open failed (" + std::to_string(AVERROR(EINVAL)) + ")"},
        {"more channels than the resampler takes", AV_CODEC_ID_PCM_S16LE, 48000, 70, AudioBridgeMode::lossless,
         Kind::resamplerAllocFailed, "AudioBridge: swr_alloc_set_opts2 returned " + std::to_string(AVERROR(EINVAL))},
    };
    const int64_t balance = PacketBalanceTracker::outstanding();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Parameters p = audioParameters(c.codec, c.rate, c.channels);
        try {
            AudioBridge bridge(p.get(), {1, c.rate}, c.mode);
            ADD_FAILURE() << "construction succeeded";
        } catch (const AudioBridge::AudioBridgeError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.description(), c.description);
        }
    }
    EXPECT_THROW(AudioBridge(nullptr, {1, 1}, AudioBridgeMode::lossless), AudioBridge::AudioBridgeError);
    EXPECT_EQ(PacketBalanceTracker::outstanding(), balance);
}

namespace {

// One call of the segment producer on the bridge: a source packet fed (its payload and its
// timestamp, if any), or, with no payload, the restart that begins a new run.
struct ProducerCall {
    std::vector<uint8_t> payload;
    int64_t pts = AV_NOPTS_VALUE;
};
const ProducerCall kRestart{};

struct UntimedStartCase {
    const char* name;
    std::shared_ptr<const AVCodecParameters> source;
    AVRational timeBase;
    std::vector<ProducerCall> calls;
};

std::shared_ptr<const AVCodecParameters> shared(Parameters p) { return {p.release(), ParametersFree{}}; }

// A real stream whose first packets after the start and after a seek back carry no time, as
// a demuxer gives them after a seek into the middle of some containers.
UntimedStartCase untimedRealStream()
{
    AudioSource s = AudioSource::open(vezl::test::mediaFixture("mp3.mp3"));
    Parameters p(avcodec_parameters_alloc());
    avcodec_parameters_copy(p.get(), &s.codecpar());
    UntimedStartCase c{"mp3, untimed after the start and after a seek back", shared(std::move(p)), s.timeBase(), {}};
    const auto packets = s.packets();
    auto feed = [&](size_t from, size_t to, size_t untimed) {
        for (size_t i = from; i < std::min(to, packets.size()); ++i)
            c.calls.push_back({{packets[i]->data, packets[i]->data + packets[i]->size},
                               i < from + untimed ? AV_NOPTS_VALUE : packets[i]->pts});
    };
    feed(0, 60, 3);
    c.calls.push_back(kRestart);
    feed(20, 40, 3);
    return c;
}

std::vector<UntimedStartCase> untimedStartCases()
{
    // The fuzz target's first inputs that broke the promise, as the calls it makes: an Opus
    // source at 48 kHz without a channel count, timestamps in 1/90000.
    const auto opus = shared(audioParameters(AV_CODEC_ID_OPUS, 48000, 0));
    return {
        // 02001c001c697474736874: an untimed packet right after construction, then a timed one.
        {"untimed after construction", opus, {1, 90000}, {{{0x1c, 0x69, 0x74, 0x74}}, {{0x74}, -2000}}},
        // 020001001cff002a00f61cddb81d00b81d: a timed run, a restart, an untimed packet, a timed one.
        {"untimed after a restart",
         opus,
         {1, 90000},
         {{{0x1c}, 1152}, kRestart, {{0x2a, 0x00, 0xf6, 0x1c, 0xdd, 0xb8, 0x1d}}, {{0x1d}, 1304}}},
        untimedRealStream(),
    };
}

} // namespace

// A run that begins with packets without a timestamp (after construction, or after a restart
// such as a seek back) is placed by its first timed packet: what the untimed ones decode to
// never comes out on the old timeline ahead of it, so within a run the output's time never goes
// back and moves only by the samples encoded.
TEST(AudioBridge, UntimedPacketsAtARunsStartNeverSendTheOutputBack)
{
    for (const auto& c : untimedStartCases()) {
        SCOPED_TRACE(c.name);
        const int64_t balance = PacketBalanceTracker::outstanding();
        {
            AudioBridge bridge(c.source.get(), c.timeBase, AudioBridgeMode::surroundCompat);
            const int padding = bridge.encoderCodecpar()->initial_padding;
            struct Run {
                int64_t firstTimedPts = AV_NOPTS_VALUE;
                std::vector<DemuxerPacket> output;
            };
            std::vector<Run> runs(1);
            Packet packet(av_packet_alloc());
            for (const auto& call : c.calls) {
                if (call.payload.empty()) {
                    bridge.startSegment();
                    runs.emplace_back();
                    continue;
                }
                ASSERT_EQ(av_new_packet(packet.get(), int(call.payload.size())), 0);
                std::copy(call.payload.begin(), call.payload.end(), packet->data);
                packet->pts = packet->dts = call.pts;
                if (runs.back().firstTimedPts == AV_NOPTS_VALUE) runs.back().firstTimedPts = call.pts;
                append(runs.back().output, bridge.feed(packet.get()));
                av_packet_unref(packet.get());
            }
            append(runs.back().output, bridge.flush());
            for (size_t r = 0; r < runs.size(); ++r) {
                SCOPED_TRACE("run " + std::to_string(r));
                const auto& out = runs[r].output;
                ASSERT_FALSE(out.empty());
                for (size_t i = 1; i < out.size(); ++i)
                    EXPECT_GE(out[i]->pts, out[i - 1]->pts) << "packet " << i << " goes back in time";
                expectContinuous(out);
                // E-AC-3 stamps its packets earlier by its priming.
                EXPECT_EQ(out.front()->pts + padding,
                          av_rescale_q(runs[r].firstTimedPts, c.timeBase, bridge.encoderTimeBase()));
            }
        }
        EXPECT_EQ(PacketBalanceTracker::outstanding(), balance);
    }
}

// A live jump too large to count in samples leaves the timeline at its end: the frames encoded
// after it do not wrap it round to the far past.
TEST(AudioBridge, TimelineStaysAtItsEndAfterAnOversizedJump)
{
    Rig rig("mp3.mp3");
    auto before = rig.feedRange(0, 10);
    ASSERT_FALSE(before.empty());
    rig.bridge->noteTimelineJump(1e300);
    const int64_t end = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(rig.bridge->nextEncoderPTS(), end);
    auto after = rig.feedRange(10, 30);
    append(after, rig.bridge->flush());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(rig.bridge->nextEncoderPTS(), end);
    for (const auto& p : after) EXPECT_GE(p->pts, before.back()->pts);
}

// Parameters that under-describe the source still give a working bridge: no rate means
// 48 kHz, no channel count means stereo (said in the log).
TEST(AudioBridge, UnderDescribedSourceFallsBackToStereoAt48k)
{
    vezl::test::EngineLogCapture log;
    const Parameters p = audioParameters(AV_CODEC_ID_MP3, 0, 0);
    AudioBridge bridge(p.get(), {1, 90000}, AudioBridgeMode::lossless);
    EXPECT_EQ(bridge.encoderCodecpar()->sample_rate, 48000);
    EXPECT_EQ(bridge.encoderCodecpar()->ch_layout.nb_channels, 2);
    EXPECT_EQ(bridge.encoderTimeBase().den, 48000);
    EXPECT_EQ(log.matching("[AudioBridge] WARNING: source channel layout unresolved at bridge init (container=0, "
                           "decoder=0); defaulting to stereo.")
                  .size(),
              1u);
    EXPECT_TRUE(log.has("[AudioBridge] init: mode=lossless srcCodec=mp3 sampleRate=48000 sourceChannels=2 "
                        "encoderChannels=2 bitRate=VBR (source=fallback (stereo), container=0, decoder=0)"));

    // The real stream then plays through it: its frames reconfigure the resampler.
    Rig rig("mp3.mp3");
    auto out = runThrough(bridge, rig.packets);
    ASSERT_FALSE(out.empty());
    const Pcm pcm = decode(*bridge.encoderCodecpar(), out);
    EXPECT_NEAR(pcm.tone(0, kToneHz).amplitude, decode(rig.source.codecpar(), rig.packets).tone(0, kToneHz).amplitude,
                0.01);
}

// Bytes the decoder cannot make sense of are dropped; the packets around them still come
// through on an unbroken timeline. A feed after the end without a restart fails with FFmpeg's
// code rather than crashing, and the bridge works again after the restart.
TEST(AudioBridge, BadPacketsAreDroppedAndTheBridgeGoesOn)
{
    for (const char* fixture :
         {"mp3.mp3", "mp2.mp2", "dts-5.1.dts", "truehd-5.1.mka", "aac-latm.ts", "vorbis.ogg", "opus.opus"}) {
        SCOPED_TRACE(fixture);
        Rig rig(fixture);
        std::vector<DemuxerPacket> out;
        for (size_t i = 0; i < rig.packets.size(); ++i) {
            if (i % 7 == 3) {
                // Garbage of a real packet's size, and a packet cut short.
                Packet junk(av_packet_clone(rig.packets[i].get()));
                ASSERT_EQ(av_packet_make_writable(junk.get()), 0);
                for (int b = 0; b < junk->size; ++b) junk->data[b] = uint8_t(b * 37 + i);
                Packet cut(av_packet_clone(rig.packets[i].get()));
                cut->size /= 2;
                for (AVPacket* bad : {junk.get(), cut.get()}) {
                    try {
                        append(out, rig.bridge->feed(bad));
                    } catch (const AudioBridge::AudioBridgeError& e) {
                        EXPECT_EQ(e.kind(), AudioBridge::AudioBridgeError::Kind::sendPacketFailed);
                    }
                }
            }
            append(out, rig.bridge->feed(rig.packets[i].get()));
        }
        append(out, rig.bridge->flush());
        ASSERT_FALSE(out.empty());
        expectContinuous(out);
        decode(*rig.bridge->encoderCodecpar(), out); // fails the test on a decode error

        try {
            rig.bridge->feed(rig.packets[0].get());
            ADD_FAILURE() << "a feed into a drained bridge succeeded";
        } catch (const AudioBridge::AudioBridgeError& e) {
            EXPECT_EQ(e.kind(), AudioBridge::AudioBridgeError::Kind::sendPacketFailed);
        }
        rig.bridge->startSegment();
        auto again = rig.feedRange(0, rig.packets.size());
        EXPECT_FALSE(again.empty());
    }
}

// A file cut off in the middle gives what it holds, and no error at its end.
TEST(AudioBridge, TruncatedFileGivesWhatItHolds)
{
    const auto full = vezl::test::mediaFixture("dts-5.1.dts");
    const auto cut = std::filesystem::path(testing::TempDir()) / "bridge-truncated.dts";
    {
        std::ifstream in(full, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() * 2 / 5 + 77));
    }
    AudioSource source = AudioSource::open(cut);
    ASSERT_GE(source.stream, 0);
    auto packets = source.packets();
    AudioBridge bridge(&source.codecpar(), source.timeBase(), AudioBridgeMode::lossless);
    std::vector<DemuxerPacket> out;
    EXPECT_NO_THROW(out = runThrough(bridge, packets));
    const Pcm pcm = decode(*bridge.encoderCodecpar(), out);
    EXPECT_NEAR(double(pcm.samples()) / 48000, 3.0 * 2 / 5, 0.1);
    EXPECT_GT(pcm.tone(0, kToneHz, 0.1).purity, 0.98);
    std::filesystem::remove(cut);
}

// The telemetry reader, the pump and the stop path meet on one lock: a close in the middle of
// a pump's feeding, with liveBytes read all along, leaves nothing half-done (run under the
// sanitizers).
TEST(AudioBridge, CloseWhilePumpingAndSampling)
{
    const int64_t balance = PacketBalanceTracker::outstanding();
    {
        auto rig = std::make_shared<Rig>("truehd-5.1.mka", AudioBridgeMode::lossless);
        std::atomic<bool> done{false};
        std::atomic<int64_t> fed{0};
        std::thread pump([&] {
            for (size_t round = 0; round < 50 && !done; ++round) {
                for (const auto& p : rig->packets) {
                    auto out = rig->bridge->feed(p.get());
                    fed += int64_t(out.size());
                }
                rig->bridge->startSegment();
            }
        });
        std::thread telemetry([&] {
            while (!done) (void)rig->bridge->liveBytes();
        });
        while (fed.load() < 5) std::this_thread::yield();
        rig->bridge->close();
        done = true;
        pump.join();
        telemetry.join();
        EXPECT_EQ(rig->bridge->liveBytes(), AudioBridge::LiveBytes{});
    }
    EXPECT_EQ(PacketBalanceTracker::outstanding(), balance);
}

// Parameters that misreport the stream (a probe that saw only a core rate or layout): the
// decoded frames win, the resampler converts them to what the encoder was opened for, and in
// lossless mode the log says the result is not bit-perfect.
TEST(AudioBridge, FramesThatDifferFromTheParametersAreResampled)
{
    vezl::test::EngineLogCapture log;
    Rig rig("mp3.mp3");
    const Parameters p = audioParameters(AV_CODEC_ID_MP3, 44100, 1);
    AudioBridge bridge(p.get(), rig.source.timeBase(), AudioBridgeMode::lossless);
    std::vector<DemuxerPacket> out;
    bool sawDelay = false;
    for (const auto& packet : rig.packets) {
        append(out, bridge.feed(packet.get()));
        const auto live = bridge.liveBytes();
        sawDelay = sawDelay || live.swrDelaySamples > 0;
        EXPECT_EQ(live.swrBytes, live.swrDelaySamples * 1 * 2);
    }
    append(out, bridge.flush());
    EXPECT_TRUE(sawDelay) << "a rate change holds samples inside the resampler";
    EXPECT_EQ(log.matching("[AudioBridge] WARNING: lossless not bit-perfect - decoded 48000Hz/2ch differs from "
                           "encoder 44100Hz/1ch; swr will resample/downmix")
                  .size(),
              1u);
    const Pcm pcm = decode(*bridge.encoderCodecpar(), out);
    ASSERT_EQ(pcm.rate, 44100);
    ASSERT_EQ(pcm.channels.size(), 1u);
    const Pcm source = decode(rig.source.codecpar(), rig.packets);
    EXPECT_NEAR(double(pcm.samples()) / 44100, double(source.samples()) / 48000, 0.01);
    // Stereo to mono keeps the level of a tone that is the same in both channels.
    EXPECT_NEAR(pcm.tone(0, kToneHz).amplitude, source.tone(0, kToneHz).amplitude,
                source.tone(0, kToneHz).amplitude * 0.03);
    EXPECT_GT(pcm.tone(0, kToneHz).purity, 0.98);
}

// Sources above 48 kHz (studio PCM, TrueHD) are not lost to an encoder that cannot take their
// rate: E-AC-3 gets them resampled to 48 kHz, FLAC keeps the rate. The tone comes through.
TEST(AudioBridge, RatesTheEncoderRefusesAreResampledTo48k)
{
    for (const char* fixture : {"pcm-s24le-88200.wav", "pcm-s24le-96000.wav", "pcm-s24le-176400.wav",
                                "pcm-s24le-192000.wav", "truehd-96k.mka"}) {
        for (const auto mode : brisen::kAllAudioBridgeModes) {
            SCOPED_TRACE(std::string(fixture) + " " + brisen::toRaw(mode));
            vezl::test::EngineLogCapture log;
            RoundTrip r = roundTrip(fixture, mode);
            ASSERT_TRUE(r.bridge);
            const int sourceRate = r.source.codecpar().sample_rate;
            const bool lossless = mode == AudioBridgeMode::lossless;
            const int rate = lossless ? sourceRate : 48000;
            const auto par = r.bridge->encoderCodecpar();
            EXPECT_EQ(par->sample_rate, rate);
            EXPECT_EQ(r.bridge->encoderTimeBase().den, rate);
            EXPECT_EQ(r.outputPcm.rate, rate);
            EXPECT_EQ(log.has("[AudioBridge] source rate " + std::to_string(sourceRate) +
                              " Hz is not one eac3 encodes; resampling to 48000 Hz"),
                      !lossless);
            // As long as the source, give or take the encoder's priming and its last frame.
            const double seconds = double(r.sourcePcm.samples()) / sourceRate;
            EXPECT_NEAR(double(r.outputPcm.samples()) / rate, seconds, 2048.0 / rate);
            for (int c : {0, 1}) {
                const auto want = r.sourcePcm.tone(c, kToneHz, 0.5);
                const auto got = r.outputPcm.tone(c, kToneHz, 0.5);
                EXPECT_GT(want.amplitude, 0.05);
                EXPECT_NEAR(got.amplitude, want.amplitude, want.amplitude * 0.03) << "channel " << c;
                EXPECT_GT(got.purity, 0.98) << "channel " << c;
            }
        }
    }
}
