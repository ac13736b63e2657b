// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Audio/AudioBridge.h"
#include "tests/engine/Audio/AudioBridgeTestKit.h"
#include "tests/support/EngineLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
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
    if (r.source.stream < 0)
        return r;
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
    if (channels == 6 && mode == AudioBridgeMode::surroundCompat)
        return "5.1(side)";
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

class AudioBridgeRoundTrip : public testing::TestWithParam<std::tuple<CodecCase, AudioBridgeMode>> {};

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
        AVChannelLayout encoded {};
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
        }
        if (channels > 2) {
            const auto centre = r.outputPcm.tone(2, kToneHz);
            EXPECT_LT(centre.amplitude, 0.01) << "silent channels stay silent";
        }
    }
    EXPECT_EQ(PacketBalanceTracker::outstanding(), balanceBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, AudioBridgeRoundTrip,
    testing::Combine(testing::Values(CodecCase {"mp3.mp3", 2, false}, CodecCase {"opus.opus", 2, false},
                                     CodecCase {"vorbis.ogg", 2, false}, CodecCase {"mp2.mp2", 2, false},
                                     CodecCase {"pcm-s16le.wav", 2, false},
                                     CodecCase {"pcm-s24le-7.1.wav", 8, true},
                                     CodecCase {"dts-5.1.dts", 6, true}, CodecCase {"truehd-5.1.mka", 6, true},
                                     CodecCase {"aac-latm.ts", 2, false}),
                     testing::Values(AudioBridgeMode::surroundCompat, AudioBridgeMode::lossless)),
    [](const auto& info) {
        std::string name = std::get<0>(info.param).fixture;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name + "_" + brisen::toRaw(std::get<1>(info.param));
    });
