// Whole producer runs over real files: the stored segments decode behind their init, audio and
// video of every segment start together, segments follow the plan and add up to the source.
#include "tests/engine/Video/Mp4Boxes.h"
#include "tests/engine/Video/Producer/ProducerTestSupport.h"

#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"

#include <algorithm>
#include <cmath>
#include <sstream>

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
    double slack = 0; // seconds a segment's video may fall short of its planned stretch
};

std::ostream& operator<<(std::ostream& os, const VodCase& c)
{
    return os << c.fixture << " audio " << (c.audioOverride ? std::to_string(*c.audioOverride) : "auto");
}

class ProducerVod : public ::testing::TestWithParam<VodCase> { };

// Checks of one finished VOD run against its plan and source: every planned segment holds
// video that spans its planned stretch (up to the video's own end, which the audio may outlast;
// a variable frame rate leaves up to `slack` seconds without frames at a segment's edge), and
// no segment is longer than the widest keyframe gap a plan trusts plus one stride.
void expectSegmentsFollowPlan(const ProducerSession& s, const fs::path& dir, const VodCase& c)
{
    const double frame = av_q2d(s.videoTimeBase) * double(s.session->videoFallbackDurationPts);
    const auto source = probeExtents(mediaFixture(c.fixture));
    ASSERT_TRUE(source.count(s.session->videoStreamIndex));
    const double k0 = double(s.session->firstKeyframePts) * av_q2d(s.videoTimeBase);
    // ffprobe's end is on the container's timeline; the plan is on the demuxer's, from its start.
    const double start = double(s.session->demuxer->timelineStart()) / AV_TIME_BASE;
    const double videoEnd = source.at(s.session->videoStreamIndex).end - start - k0; // on the playlist timeline
    double total = 0;
    for (int i = 0; i < int(s.plan.size()); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        EXPECT_LE(s.plan[i].durationSeconds, 34.0) << "a bounded segment";
        ASSERT_TRUE(s.session->cache->peek(i)) << "segment stored";
        const auto file = s.single(dir / ("one-" + std::to_string(i) + ".mp4"), i);
        const auto extents = probeExtents(file);
        ASSERT_TRUE(extents.count(0)) << "video in every segment";
        const auto& video = extents.at(0);
        const double span = video.end - video.start;
        total += span;
        const double planned = std::min(s.plan[i].startSeconds + s.plan[i].durationSeconds, videoEnd) -
            s.plan[i].startSeconds;
        EXPECT_NEAR(span, planned, frame + c.slack + 1e-3) << "video follows the plan";
        if (*c.audioCodec) {
            ASSERT_TRUE(extents.count(1)) << "audio in every segment";
            const auto& audio = extents.at(1);
            EXPECT_EQ(audio.codec, c.audioCodec);
            const double audioFrame = (audio.end - audio.start) / std::max(1, audio.packets);
            EXPECT_LE(std::fabs(audio.start - video.start), audioFrame + c.slack + 1e-3)
                << "audio starts within one audio frame of the video (" << audio.start << " vs " << video.start << ")";
        } else {
            EXPECT_FALSE(extents.count(1));
        }
    }
    EXPECT_NEAR(total, videoEnd, 2 * frame + c.slack * double(s.plan.size()) + 1e-3) << "segments add up to the video";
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
        VodCase{"h264-bridge-audio.mkv", 1, "eac3", "ec-3", brisen::AudioBridgeMode::surroundCompat},
        // Shaped like files met in use.
        // Audio is cut on the plan, video on its keyframes' presentation times: B-frames put the
        // two up to their reorder delay apart, a keyframe every 1.2 s up to 1.2 s off the grid.
        VodCase{"h264-bframes-aac.mp4", {}, "aac", "mp4a.40.2", brisen::AudioBridgeMode::lossless, 0.09},
        VodCase{"h264-bframes-aac.ts", {}, "aac", "mp4a.40.2", brisen::AudioBridgeMode::lossless, 1.25},
        VodCase{"h264-aac-88s-nocues.mkv", {}, "aac", "mp4a.40.2"}, VodCase{"h264-aac-88s.flv", {}, "aac", "mp4a.40.2"},
        VodCase{"h264-aac-wrap.ts", {}, "aac", "mp4a.40.2"},
        VodCase{"h264-aac-vfr.mp4", {}, "aac", "mp4a.40.2", brisen::AudioBridgeMode::lossless, 0.61},
        VodCase{"h264-aac-overhang.ts", {}, "aac", "mp4a.40.2"},
        VodCase{"h264-pcm-96k.mkv", 1, "eac3", "ec-3", brisen::AudioBridgeMode::surroundCompat}));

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

// (PTS, MD5) of every decoded video frame of a file, by ffmpeg's framemd5 muxer.
std::vector<std::pair<int64_t, std::string>> videoFrameHashes(const fs::path& file)
{
    const auto result =
        runCommand("ffmpeg -nostdin -v error -copyts -i " + quoted(file) + " -map 0:v:0 -f framemd5 -");
    std::vector<std::pair<int64_t, std::string>> frames;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ',')) fields.push_back(field.substr(field.find_first_not_of(' ')));
        if (fields.size() == 6) frames.emplace_back(std::stoll(fields[2]), fields[5]);
    }
    return frames;
}

// A run of a fixture restarted at planned segment `index`, run to its end.
std::unique_ptr<ProducerSession> restartedRun(const char* fixture, const fs::path& dir, int index)
{
    SessionOptions options;
    options.baseIndex = index;
    auto run = std::make_unique<ProducerSession>(mediaFixture(fixture).string(),
                                                 dir / ("from-" + std::to_string(index)), options);
    EXPECT_EQ(run->runToEnd().kind, Kind::eof);
    return run;
}

struct RestartFramesCase {
    const char* name;
    const char* fixture;
    std::vector<int> segments; // where to restart; -1 is the last planned segment
};

class ProducerRestartFrames : public ::testing::TestWithParam<RestartFramesCase> { };

// A run restarted at a planned segment decodes to exactly the frames a run from the beginning
// put in that segment, at the same times. Where the whole-run cutter never opened the segment
// (it holds no keyframe of its own), the restart still delivers it, starting from the keyframe
// before it, and every frame it holds is one of the whole run's.
TEST_P(ProducerRestartFrames, ARestartedSegmentDecodesToTheFramesOfARunFromTheStart)
{
    const RestartFramesCase& c = GetParam();
    TempFolder dir;
    ProducerSession whole(mediaFixture(c.fixture).string(), dir.path() / "whole");
    ASSERT_EQ(whole.runToEnd().kind, Kind::eof);
    const auto all = videoFrameHashes(whole.concatenated(dir.path() / "whole.mp4"));
    ASSERT_FALSE(all.empty());
    for (int wanted : c.segments) {
        const int index = wanted < 0 ? int(whole.plan.size()) - 1 : wanted;
        SCOPED_TRACE("segment " + std::to_string(index));
        const auto run = restartedRun(c.fixture, dir.path(), index);
        const ProducerSession& restarted = *run;
        ASSERT_EQ(restarted.plan.size(), whole.plan.size());
        ASSERT_TRUE(restarted.session->cache->peek(index)) << "the restarted segment was produced";
        const auto got =
            videoFrameHashes(restarted.single(dir.path() / ("restarted-" + std::to_string(index) + ".mp4"), index));
        ASSERT_FALSE(got.empty());
        if (whole.session->cache->peek(index)) {
            EXPECT_EQ(got, videoFrameHashes(whole.single(dir.path() / ("whole-" + std::to_string(index) + ".mp4"), index)));
        } else {
            for (const auto& frame : got)
                EXPECT_NE(std::find(all.begin(), all.end(), frame), all.end()) << "frame at pts " << frame.first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    RealFiles, ProducerRestartFrames,
    ::testing::Values(RestartFramesCase{"BFramesMp4", "h264-bframes-aac.mp4", {1, -1}},
                      RestartFramesCase{"BFramesMkv", "h264-bframes-aac.mkv", {1, -1}},
                      RestartFramesCase{"BFramesTsOffTheGrid", "h264-bframes-aac.ts", {1, -1}},
                      RestartFramesCase{"WrappedTs", "h264-aac-wrap.ts", {3, -1}},
                      RestartFramesCase{"MatroskaWithoutCues", "h264-aac-88s-nocues.mkv", {15}},
                      RestartFramesCase{"KeyframesFarApart", "h264-keygap.mp4", {9}}),
    [](const auto& info) { return std::string(info.param.name); });

// Timestamps of one stored segment, by stream: (DTS, PTS) of every packet as a reader of its
// init and segment sees them, and the video fragment's own decode time.
struct SegmentTiming {
    std::map<int, std::vector<std::pair<int64_t, int64_t>>> packets;
    std::optional<uint64_t> videoTfdt;
};

SegmentTiming segmentTiming(const ProducerSession& s, const fs::path& file, int index)
{
    SegmentTiming timing;
    MediaInput in(s.single(file, index));
    for (const auto& packet : in.readAll()) timing.packets[packet->stream_index].emplace_back(packet->dts, packet->pts);
    if (const auto bytes = s.session->cache->peek(index))
        timing.videoTfdt = firstTfdt(std::vector<uint8_t>(bytes->begin(), bytes->end()), 1);
    return timing;
}

struct RestartTimingCase {
    const char* name;
    const char* fixture;
};

class ProducerRestartTiming : public ::testing::TestWithParam<RestartTimingCase> { };

// A run restarted at a planned segment stores that segment timed exactly as a run from the head
// stored it: the same fragment decode time, every video packet at the same decode and
// presentation times, and its audio packets at the times of the whole run's last ones. The
// containers differ in what they keep: MP4 and FLV keep decode times, and their index lists
// keyframes by them; Matroska keeps presentation times only, and without Cues the plan is a grid
// not aligned to keyframes (as for FLV, whose index ffmpeg does not write).
TEST_P(ProducerRestartTiming, ARestartedSegmentIsTimedAsInARunFromTheHead)
{
    const RestartTimingCase& c = GetParam();
    TempFolder dir;
    ProducerSession whole(mediaFixture(c.fixture).string(), dir.path() / "whole");
    ASSERT_EQ(whole.runToEnd().kind, Kind::eof);
    ASSERT_GE(whole.plan.size(), 4u);
    for (const int index : {2, int(whole.plan.size()) / 2 + 1, int(whole.plan.size()) - 1}) {
        SCOPED_TRACE("segment " + std::to_string(index));
        const auto run = restartedRun(c.fixture, dir.path(), index);
        const ProducerSession& restarted = *run;
        ASSERT_EQ(restarted.plan.size(), whole.plan.size());
        ASSERT_TRUE(whole.session->cache->peek(index) && restarted.session->cache->peek(index));
        const auto want = segmentTiming(whole, dir.path() / ("whole-" + std::to_string(index) + ".mp4"), index);
        const auto got = segmentTiming(restarted, dir.path() / ("restarted-" + std::to_string(index) + ".mp4"), index);
        ASSERT_TRUE(want.videoTfdt);
        EXPECT_EQ(got.videoTfdt, want.videoTfdt);
        ASSERT_EQ(want.packets.size(), 2u) << "video and audio";
        ASSERT_EQ(got.packets.size(), 2u) << "video and audio";
        EXPECT_EQ(got.packets.at(0), want.packets.at(0)) << "video";
        // The restart's audio starts with its keyframe: where the plan's grid is not aligned to
        // keyframes, the run from the head put some audio before it into the segment too.
        const auto& audio = got.packets.at(1);
        const auto& wholeAudio = want.packets.at(1);
        ASSERT_FALSE(audio.empty());
        ASSERT_LE(audio.size(), wholeAudio.size());
        EXPECT_TRUE(std::equal(audio.rbegin(), audio.rend(), wholeAudio.rbegin()))
            << "audio from " << audio.front().second << " against " << wholeAudio.front().second;
    }
}

INSTANTIATE_TEST_SUITE_P(RealFiles, ProducerRestartTiming,
                         ::testing::Values(RestartTimingCase{"BFramesMatroskaWithoutCues",
                                                             "h264-bframes-g48-nocues.mkv"},
                                           RestartTimingCase{"BFramesMatroska", "h264-bframes-g48.mkv"},
                                           RestartTimingCase{"BFramesMp4", "h264-bframes-g48.mp4"},
                                           RestartTimingCase{"BFramesFlv", "h264-bframes-g48.flv"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vezl::test
