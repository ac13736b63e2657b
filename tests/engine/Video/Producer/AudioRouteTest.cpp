// The audio route's pieces that a whole run does not isolate: the AudioSpecificConfig made for
// raw ADTS AAC, the fallback frame durations, the session's audio choice, and the cascade's
// fall-backs.
#include "tests/engine/Video/Producer/ProducerTestSupport.h"

#include "engine/Video/Producer/HLSRemuxSessionError.h"

extern "C" {
#include <libavcodec/avcodec.h>
}
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"

namespace vezl::test {
namespace {

struct ParametersFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using Parameters = std::unique_ptr<AVCodecParameters, ParametersFree>;

// Builds bare audio codec parameters; the channel count becomes a default layout, and the profile
// and frame size pass through unchanged.
Parameters audioParameters(AVCodecID codec, int rate, int channels, int profile = FF_PROFILE_UNKNOWN, int frameSize = 0)
{
    Parameters p(avcodec_parameters_alloc());
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->codec_id = codec;
    p->sample_rate = rate;
    av_channel_layout_default(&p->ch_layout, channels);
    p->profile = profile;
    p->frame_size = frameSize;
    return p;
}

struct AscCase {
    int rate;
    int channels;
    int profile;
    std::vector<uint8_t> expected; // empty: no config is made
};

TEST(AudioRoute, AudioSpecificConfigForRawAdtsAac)
{
    // An ASC is a 5-bit object type, a 4-bit rate index and a 4-bit channel config, then three
    // zero bits. For 48 kHz stereo LC that is 00010 0011 0010 000, i.e. 0x11 0x90; 8 channels use
    // config 7 (0xB8). Seven channels and 12345 Hz have no code, so no ASC is made.
    const AscCase cases[] = {
        {48000, 2, FF_PROFILE_AAC_LOW, {0x11, 0x90}}, {44100, 6, FF_PROFILE_AAC_LOW, {0x12, 0x30}},
        {48000, 8, FF_PROFILE_AAC_LOW, {0x11, 0xB8}}, {48000, 2, FF_PROFILE_AAC_MAIN, {0x09, 0x90}},
        {48000, 2, FF_PROFILE_AAC_HE, {0x11, 0x90}}, // not a plain object type: LC
        {48000, 7, FF_PROFILE_AAC_LOW, {}},           {12345, 2, FF_PROFILE_AAC_LOW, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        auto p = audioParameters(AV_CODEC_ID_AAC, c.rate, c.channels, c.profile);
        // The result is true only when a config was written.
        EXPECT_EQ(brisen::AudioRoute::prepareAACForFMP4(p.get()), !c.expected.empty());
        if (c.expected.empty()) {
            EXPECT_EQ(p->extradata_size, 0);
            continue;
        }
        ASSERT_EQ(p->extradata_size, 2);
        EXPECT_EQ(std::vector<uint8_t>(p->extradata, p->extradata + 2), c.expected);
        EXPECT_EQ(p->codec_tag, 0u);
    }
    // AAC that already has a configuration, and any other codec, are left alone.
    auto withConfig = audioParameters(AV_CODEC_ID_AAC, 48000, 2);
    // The extradata is allocated with av_mallocz and padding, so avcodec_parameters_free can
    // release it.
    withConfig->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    withConfig->extradata_size = 2;
    EXPECT_FALSE(brisen::AudioRoute::prepareAACForFMP4(withConfig.get()));
    EXPECT_FALSE(brisen::AudioRoute::prepareAACForFMP4(audioParameters(AV_CODEC_ID_AC3, 48000, 2).get()));
}

TEST(SessionAudioSelection, FallbackFrameDurations)
{
    using brisen::SessionAudioSelection;
    // FLAC: 4096 ticks at 1/48000. AAC: 1024 samples at 44100 Hz is 2089.8 ticks of 1/90000, given
    // as 2089. E-AC-3: 1536 samples at 48 kHz is exactly 32 ms.
    EXPECT_EQ(
        SessionAudioSelection::audioFallbackDurationPts(audioParameters(AV_CODEC_ID_FLAC, 48000, 2).get(), {1, 48000}),
        4096);
    EXPECT_EQ(
        SessionAudioSelection::audioFallbackDurationPts(audioParameters(AV_CODEC_ID_AAC, 44100, 2).get(), {1, 90000}),
        2089);
    EXPECT_EQ(
        SessionAudioSelection::audioFallbackDurationPts(audioParameters(AV_CODEC_ID_EAC3, 48000, 6).get(), {1, 1000}),
        32);
    // A nonzero frame_size (576) is used as the sample count; a zero sample rate gives 1.
    EXPECT_EQ(SessionAudioSelection::audioFallbackDurationPts(audioParameters(AV_CODEC_ID_MP3, 48000, 2, 0, 576).get(),
                                                              {1, 48000}),
              576);
    EXPECT_EQ(SessionAudioSelection::audioFallbackDurationPts(audioParameters(AV_CODEC_ID_AAC, 0, 2).get(), {1, 48000}),
              1);
    // The packed fallback with no sample rate gives 1920 ticks of 1/90000, the same as 1024
    // samples at 48 kHz; a zero time base gives 1.
    EXPECT_EQ(
        SessionAudioSelection::packedFallbackDurationPts(audioParameters(AV_CODEC_ID_AAC, 0, 2).get(), {1, 90000}),
        1920);
    EXPECT_EQ(
        SessionAudioSelection::packedFallbackDurationPts(audioParameters(AV_CODEC_ID_AAC, 48000, 2).get(), {0, 1}), 1);
}

// One source, an optional audio stream override and a bridge mode, with the expected stream index
// (-1 for none), pipeline description, codecs string and a log line that must appear.
struct ChoiceCase {
    const char* name;
    const char* fixture;
    std::optional<int32_t> override;
    int32_t chosen;
    const char* description;
    std::optional<std::string> codecs;
    const char* logLine;
    brisen::AudioBridgeMode bridgeMode = brisen::AudioBridgeMode::lossless;
};

class AudioChoice : public ::testing::TestWithParam<ChoiceCase> { };

TEST_P(AudioChoice, PicksTheStreamAndTheRoute)
{
    const ChoiceCase& c = GetParam();
    TempFolder dir;
    EngineLogCapture log;
    SessionOptions options;
    options.audioOverride = c.override;
    options.bridgeMode = c.bridgeMode;
    // Starting the session under the log capture runs the audio choice being checked.
    ProducerSession s(mediaFixture(c.fixture).string(), dir.path() / "cache", options);
    EXPECT_EQ(s.session->activeAudioSourceStreamIndex, c.chosen);
    EXPECT_EQ(s.session->audioPipelineDescription.value_or(""), c.description);
    EXPECT_EQ(s.audioCodecs, c.codecs);
    EXPECT_TRUE(log.has(c.logLine)) << c.logLine;
}

// Each case is named after its name field.
INSTANTIATE_TEST_SUITE_P(
    Sources, AudioChoice,
    ::testing::Values(
        ChoiceCase{
            "Default",
            "arabic-english-und.mkv",
            {},
            2,
            "Stream-copy (AAC)",
            "mp4a.40.2",
            "[HLSRemuxSession] audio: codec=aac → stream-copy as `mp4a.40.2` (fallback duration=21 in audioTb 1/1000)"},
        ChoiceCase{"Override", "arabic-english-und.mkv", 1, 1, "Stream-copy (AAC)", "mp4a.40.2",
                   "[HLSRemuxSession] audio: override accepted, sourceStreamIndex=1 (auto would have picked 2)"},
        ChoiceCase{"OverrideNamesVideo", "arabic-english-und.mkv", 0, 2, "Stream-copy (AAC)", "mp4a.40.2",
                   "[HLSRemuxSession] audio: override sourceStreamIndex=0 invalid (not an audio stream), falling back "
                   "to auto=2"},
        ChoiceCase{"AdtsFromTs",
                   "h264-aac-offset-10s.ts",
                   {},
                   1,
                   "Stream-copy (AAC)",
                   "mp4a.40.2",
                   "[HLSRemuxSession] audio: AAC/ADTS from TS — synthesised ASC + stripping ADTS for fMP4 stream-copy "
                   "(no FLAC bridge)"},
        ChoiceCase{
            "Eac3",
            "hevc10-eac3.mkv",
            {},
            1,
            "Stream-copy (EAC3)",
            "ec-3",
            "[HLSRemuxSession] audio: codec=eac3 → stream-copy as `ec-3` (fallback duration=32 in audioTb 1/1000)"},
        ChoiceCase{"Bridge", "h264-bridge-audio.mkv", 2, 2, "OPUS → FLAC bridge", "fLaC",
                   "[HLSRemuxSession] audio: codec=opus (bridge required), decoding + FLAC re-encode"},
        // 2-channel 96 kHz PCM through the E-AC-3 bridge: resampled to 48 kHz, and still stereo.
        ChoiceCase{"SurroundBridgeOfStereo96k",
                   "h264-pcm-96k.mkv",
                   {},
                   1,
                   "PCM_S24LE → EAC3 stereo bridge",
                   "ec-3",
                   "[AudioBridge] source rate 96000 Hz is not one eac3 encodes; resampling to 48000 Hz",
                   brisen::AudioBridgeMode::surroundCompat},
        ChoiceCase{"NoAudio",
                   "h264-sparse-keys.mkv",
                   {},
                   -1,
                   "",
                   std::nullopt,
                   "[HLSSegmentProducer] init OK (baseIndex=0, "
                   "segments=2, targetDur=4.00s, srcVideoTb=1/1000)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioRoute, CompanionAudioThatCannotBeCarriedFailsTheStart)
{
    TempFolder dir;
    ProducerSession s(mediaFixture("h264-aac-10s.mp4").string(), dir.path() / "cache");
    // Pointing the side demuxer at the main one makes the session look like it has a separate
    // audio rendition.
    s.session->sideAudioDemuxer = s.session->demuxer; // stands in for a companion rendition
    std::optional<std::string> codecs = "mp4a.40.2";
    try {
        brisen::AudioRoute::buildProducerWithAudioCascade(*s.session, false, std::nullopt, -1, nullptr, codecs);
        // Reaching this line means the cascade returned instead of throwing.
        FAIL() << "no error";
    } catch (const brisen::HLSRemuxSessionError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "HLSRemuxSession: open failed (demuxed-audio companion present but no audio pipeline could be built)");
    }
}

TEST(ProducerConstruction, NeedsAStartedSession)
{
    brisen::ProducerConstruction session;
    // A default-constructed ProducerConstruction was never started, so makeProducer throws.
    EXPECT_THROW(session.makeProducer(0, std::nullopt), brisen::HLSRemuxSessionError);
}

TEST(ProducerConstruction, HDR10PlusIsReportedOncePerSession)
{
    TempFolder dir;
    ProducerSession s(mediaFixture("h264-aac-10s.mp4").string(), dir.path() / "cache");
    int reported = 0;
    s.session->onFirstHDR10PlusDetected = [&] { ++reported; };
    // Both producers come from one session, so they share its one-time report.
    auto first = s.session->makeProducer(0, std::nullopt);
    auto second = s.session->makeProducer(0, std::nullopt);
    first->onFirstHDR10PlusDetected();
    second->onFirstHDR10PlusDetected();
    EXPECT_EQ(reported, 1);
}

TEST(HLSSegmentProducer, Hdr10PlusMarkerAndAdtsHeader)
{
    // Both are HEVC prefix SEI units (type 39) with a T.35 payload; they differ only in the byte
    // after 0x00 0x01 (0x04 against 0x05), and only the first counts as HDR10+.
    const uint8_t marked[] = {0, 0, 1, 0x4E, 0x01, 0x04, 0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 0x01};
    const uint8_t plain[] = {0, 0, 1, 0x4E, 0x01, 0x04, 0xB5, 0x00, 0x3C, 0x00, 0x01, 0x05, 0x01};
    EXPECT_TRUE(brisen::HLSSegmentProducer::containsHDR10PlusMarker(marked, int(sizeof marked)));
    EXPECT_FALSE(brisen::HLSSegmentProducer::containsHDR10PlusMarker(plain, int(sizeof plain)));

    struct AdtsCase {
        std::vector<uint8_t> bytes;
        int strippedSize;
    };
    const AdtsCase cases[] = {
        {{0xFF, 0xF1, 0, 0, 0, 0, 0, 0xAA, 0xBB}, 2},          // no CRC: 7-byte header
        {{0xFF, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB}, 2},    // CRC: 9-byte header
        {{0xFF, 0xF1, 0, 0, 0, 0, 0}, 7},                      // nothing would remain
        {{0x21, 0x10, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01}, 8}, // raw AAC
    };
    for (const auto& c : cases) {
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, int(c.bytes.size()));
        std::copy(c.bytes.begin(), c.bytes.end(), packet->data);
        brisen::HLSSegmentProducer::stripADTSHeader(packet);
        EXPECT_EQ(packet->size, c.strippedSize);
        av_packet_free(&packet);
    }
}

TEST(HLSSegmentProducer, BoundaryOffsets)
{
    const std::vector<int64_t> boundaries{0, 4000, 8000, 10000};
    // The result is the index of the last boundary at or before the pts, clamped to 0 below the
    // first boundary and to size-2 at or past the last, because the last boundary only closes the
    // final segment; a single boundary gives 0.
    EXPECT_EQ(brisen::HLSSegmentProducer::segmentOffset(-5, boundaries), 0);
    EXPECT_EQ(brisen::HLSSegmentProducer::segmentOffset(3999, boundaries), 0);
    EXPECT_EQ(brisen::HLSSegmentProducer::segmentOffset(4000, boundaries), 1);
    EXPECT_EQ(brisen::HLSSegmentProducer::segmentOffset(9999, boundaries), 2);
    EXPECT_EQ(brisen::HLSSegmentProducer::segmentOffset(12000, boundaries), 2) << "the end never opens a segment";
    EXPECT_EQ(brisen::HLSSegmentProducer::segmentOffset(12000, {5}), 0);
}

} // namespace
} // namespace vezl::test
