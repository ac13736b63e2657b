// Whole producer runs over real files: the stored segments decode behind their init, audio and
// video of every segment start together, segments follow the plan and add up to the source.
#include "tests/engine/Video/Producer/ProducerTestSupport.h"

#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"

#include <cmath>

namespace vezl::test {
namespace {

using brisen::HLSSegmentProducer;
using Kind = HLSSegmentProducer::PumpExitKind;

struct VodCase {
    const char* fixture;
    std::optional<int32_t> audioOverride;
    const char* audioCodec; // what the segments carry; "" for none
    std::optional<std::string> hlsCodecs;
    brisen::AudioBridgeMode mode = brisen::AudioBridgeMode::lossless;
};

std::ostream& operator<<(std::ostream& os, const VodCase& c)
{
    return os << c.fixture << " audio " << (c.audioOverride ? std::to_string(*c.audioOverride) : "auto");
}

class ProducerVod : public ::testing::TestWithParam<VodCase> { };

// Checks of one finished VOD run against its plan and source.
void expectSegmentsFollowPlan(const ProducerSession& s, const fs::path& dir, const VodCase& c)
{
    const double frame = av_q2d(s.videoTimeBase) * double(s.session->videoFallbackDurationPts);
    double total = 0;
    for (int i = 0; i < int(s.plan.size()); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        ASSERT_TRUE(s.session->cache->peek(i)) << "segment stored";
        const auto file = s.single(dir / ("one-" + std::to_string(i) + ".mp4"), i);
        const auto extents = probeExtents(file);
        ASSERT_TRUE(extents.count(0));
        const auto& video = extents.at(0);
        const double span = video.end - video.start;
        total += span;
        EXPECT_NEAR(span, s.plan[i].durationSeconds, frame + 1e-3) << "video follows the plan";
        if (*c.audioCodec) {
            ASSERT_TRUE(extents.count(1)) << "audio in every segment";
            const auto& audio = extents.at(1);
            EXPECT_EQ(audio.codec, c.audioCodec);
            const double audioFrame = (audio.end - audio.start) / std::max(1, audio.packets);
            EXPECT_LE(std::fabs(audio.start - video.start), audioFrame + 1e-3)
                << "audio starts within one audio frame of the video (" << audio.start << " vs " << video.start << ")";
        } else {
            EXPECT_FALSE(extents.count(1));
        }
    }
    EXPECT_NEAR(total, s.durationSeconds, 2 * frame + 1e-3) << "segments add up to the source";
}

double rmsLevel(const fs::path& file, const std::string& map)
{
    const auto stats = runCommand("ffmpeg -nostdin -v info -i " + quoted(file) + " -map " + map +
                                  " -af astats=measure_perchannel=none:measure_overall=RMS_level -f null -");
    const auto at = stats.output.rfind("RMS level dB: ");
    EXPECT_NE(at, std::string::npos) << stats.output;
    return at == std::string::npos ? 0.0 : std::atof(stats.output.c_str() + at + 14);
}

// A re-encoded track still carries the source track's stereo tone, at its level, for the
// source's whole duration.
void expectToneCameThrough(const fs::path& file, const fs::path& source, int32_t sourceStream, double durationSeconds)
{
    MediaInput in(file);
    ASSERT_GE(in.ctx()->nb_streams, 2u);
    EXPECT_EQ(in.stream(1)->codecpar->ch_layout.nb_channels, 2);
    const auto extents = probeExtents(file);
    EXPECT_NEAR(extents.at(1).end - extents.at(1).start, durationSeconds, 0.1);
    EXPECT_NEAR(rmsLevel(file, "0:a"), rmsLevel(source, "0:" + std::to_string(sourceStream)), 0.5);
}

TEST_P(ProducerVod, StoredSegmentsDecodeAndFollowThePlan)
{
    const VodCase& c = GetParam();
    TempFolder dir;
    SessionOptions options;
    options.audioOverride = c.audioOverride;
    options.bridgeMode = c.mode;
    ProducerSession s(mediaFixture(c.fixture).string(), dir.path() / "cache", options);
    EXPECT_EQ(s.audioCodecs, c.hlsCodecs);
    ASSERT_FALSE(s.plan.empty());
    const auto balance = brisen::PacketBalanceTracker::outstanding();

    const auto reason = s.runToEnd();
    EXPECT_EQ(reason.kind, Kind::eof) << reason.description();
    EXPECT_EQ(s.session->cache->count(), int64_t(s.plan.size()));
    ASSERT_TRUE(s.session->cache->initData(0));

    const auto all = s.concatenated(dir.path() / "all.mp4");
    EXPECT_EQ(decodeErrors(all), "") << "the whole stream decodes cleanly";
    expectSegmentsFollowPlan(s, dir.path(), c);
    if (c.hlsCodecs == "fLaC" || (c.hlsCodecs == "ec-3" && c.mode == brisen::AudioBridgeMode::surroundCompat))
        expectToneCameThrough(all, mediaFixture(c.fixture), *c.audioOverride, s.durationSeconds);
    s.producer.reset();
    EXPECT_EQ(brisen::PacketBalanceTracker::outstanding(), balance) << "every packet read was freed";
}

INSTANTIATE_TEST_SUITE_P(
    RealFiles, ProducerVod,
    ::testing::Values(
        VodCase{"h264-aac-10s.mp4", {}, "aac", "mp4a.40.2"}, VodCase{"hevc10-eac3.mkv", {}, "eac3", "ec-3"},
        VodCase{"h264-aac-offset-10s.ts", {}, "aac", "mp4a.40.2"},
        VodCase{"arabic-english-und.mkv", 1, "aac", "mp4a.40.2"}, VodCase{"h264-bridge-audio.mkv", 1, "flac", "fLaC"},
        VodCase{"h264-bridge-audio.mkv", 2, "flac", "fLaC"}, VodCase{"h264-bridge-audio.mkv", 3, "flac", "fLaC"},
        VodCase{"h264-bridge-audio.mkv", 4, "flac", "fLaC"}, VodCase{"h264-bridge-audio.mkv", 5, "flac", "fLaC"},
        VodCase{"h264-bridge-audio.mkv", 6, "flac", "fLaC"}, VodCase{"h264-bridge-audio.mkv", 7, "flac", "fLaC"},
        VodCase{"h264-bridge-audio.mkv", 1, "eac3", "ec-3", brisen::AudioBridgeMode::surroundCompat}));

struct RestartCase {
    const char* name;
    const char* fixture;
    std::optional<int32_t> audioOverride;
};

class ProducerRestart : public ::testing::TestWithParam<RestartCase> { };

// A run from a later planned segment (a restart): its first segment starts on the plan, with
// the audio gate opened within one audio frame of the video gate.
TEST_P(ProducerRestart, StartsOnThePlanWithAudioAndVideoTogether)
{
    const RestartCase& c = GetParam();
    TempFolder dir;
    SessionOptions options;
    options.baseIndex = 1;
    options.audioOverride = c.audioOverride;
    ProducerSession s(mediaFixture(c.fixture).string(), dir.path() / "cache", options);
    ASSERT_GE(s.plan.size(), 2u);
    EXPECT_EQ(s.runToEnd().kind, Kind::eof);
    EXPECT_FALSE(s.session->cache->peek(0)) << "nothing before the run's first segment";
    EXPECT_EQ(s.producer->restartCount(), 1);
    EXPECT_LT(std::fabs(s.producer->lastAVGapMs()), 1000.0 * 2048 / 48000) << "audio gate within one audio frame";
    for (int i = 1; i < int(s.plan.size()); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        const auto extents = probeExtents(s.single(dir.path() / ("one-" + std::to_string(i) + ".mp4"), i));
        ASSERT_TRUE(extents.count(0) && extents.count(1));
        const double frame = av_q2d(s.videoTimeBase) * double(s.session->videoFallbackDurationPts);
        EXPECT_NEAR(extents.at(0).start, s.plan[i].startSeconds, frame + 1e-3) << "the video starts on the plan";
        const double audioFrame = (extents.at(1).end - extents.at(1).start) / std::max(1, extents.at(1).packets);
        EXPECT_LE(std::fabs(extents.at(1).start - extents.at(0).start), audioFrame + 1e-3);
    }
    EXPECT_EQ(decodeErrors(s.concatenated(dir.path() / "all.mp4", 1)), "");
}

INSTANTIATE_TEST_SUITE_P(RealFiles, ProducerRestart,
                         ::testing::Values(RestartCase{"H264Aac", "h264-aac-10s.mp4", {}},
                                           RestartCase{"HevcEac3", "hevc10-eac3.mkv", {}},
                                           RestartCase{"BridgedOpus", "h264-bridge-audio.mkv", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vezl::test
