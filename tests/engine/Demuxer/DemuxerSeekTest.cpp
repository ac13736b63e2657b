// Seeks land on the keyframe FFmpeg's own tool lands on for the same target; the keyframe index
// is what the container holds (everything, a sparse index, or none).
#include "engine/Demuxer/Demuxer.h"
#include "tests/engine/Demuxer/DemuxerTestKit.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace brisen;
using namespace vezl::test;

namespace {

struct ToolPacket {
    int stream = -1;
    int64_t pts = AV_NOPTS_VALUE;
    int64_t dts = AV_NOPTS_VALUE;
    bool key = false;
};

std::vector<ToolPacket> toolPackets(const std::string& path, const std::string& intervals)
{
    std::vector<ToolPacket> packets;
    std::istringstream lines(commandOutput("ffprobe -v quiet -read_intervals " + shellQuoted(intervals) +
                                           " -show_entries packet=stream_index,pts,dts,flags -of csv=p=0 " +
                                           shellQuoted(path)));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string stream, pts, dts, flags;
        std::getline(fields, stream, ',');
        std::getline(fields, pts, ',');
        std::getline(fields, dts, ',');
        std::getline(fields, flags, ',');
        if (stream.empty()) continue;
        ToolPacket p;
        p.stream = std::stoi(stream);
        p.pts = pts == "N/A" ? AV_NOPTS_VALUE : std::stoll(pts);
        p.dts = dts == "N/A" ? AV_NOPTS_VALUE : std::stoll(dts);
        p.key = flags.find('K') != std::string::npos;
        packets.push_back(p);
    }
    return packets;
}

int videoStream(Demuxer& demuxer)
{
    for (unsigned i = 0; i < demuxer.formatContext()->nb_streams; ++i)
        if (demuxer.isVideoStream(static_cast<int32_t>(i))) return static_cast<int>(i);
    return -1;
}

// The first video packet after a seek, as FFmpeg's tool reads it; none when its seek failed.
std::optional<ToolPacket> toolLanding(const std::string& path, double target, int video)
{
    char interval[64];
    std::snprintf(interval, sizeof interval, "%.6f%%+#400", target);
    for (const auto& p : toolPackets(path, interval))
        if (p.stream == video) return p;
    return std::nullopt;
}

std::optional<ToolPacket> ourLanding(Demuxer& demuxer, bool landed, int video)
{
    if (!landed) return std::nullopt;
    for (int i = 0; i < 400; ++i) {
        auto packet = demuxer.readPacket();
        if (!packet) break;
        if (packet->stream_index == video)
            return ToolPacket{video, packet->pts, packet->dts, (packet->flags & AV_PKT_FLAG_KEY) != 0};
    }
    return std::nullopt;
}

class DemuxerSeek : public PacketBalancedTest, public ::testing::WithParamInterface<std::string> { };

// Targets on the container's timeline: start, middle, end, past the end, before the start.
TEST_P(DemuxerSeek, LandsWhereFFprobeLands)
{
    const std::string path = mediaFixture(GetParam()).string();
    Demuxer demuxer;
    demuxer.open(path);
    const int video = videoStream(demuxer);
    ASSERT_GE(video, 0);
    const double start = demuxer.formatContext()->start_time / 1e6;
    const double duration = demuxer.formatContext()->duration / 1e6;
    for (const double target : {start, start + duration / 2, start + duration - 0.05, start + duration + 10,
                                start - 0.5, start + 1.5, start + 0.3}) {
        SCOPED_TRACE(target);
        const auto expected = toolLanding(path, target, video);
        const bool landed = demuxer.seekBounded(target, 5.0);
        const auto got = ourLanding(demuxer, landed, video);
        ASSERT_EQ(got.has_value(), expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->pts, expected->pts);
        EXPECT_EQ(got->key, expected->key);
        // Indexed containers land on a keyframe; MPEG-TS and -PS are searched by timestamp.
        const std::string format = demuxer.formatContext()->iformat->name;
        if (format != "mpegts" && format != "mpeg") {
            EXPECT_TRUE(got->key);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DemuxerSeek,
                         ::testing::Values("h264-aac.mp4", "h264-sparse-keys.mkv", "h264-aac.ts", "h264-aac-offset.ts",
                                           "mpeg2-interlaced.vob", "vp9-opus.webm"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

class DemuxerKeyframeIndex : public PacketBalancedTest { };

// The decode times of the keyframes FFmpeg's tool reads in the whole file.
std::vector<int64_t> toolKeyframes(const std::string& path, int video)
{
    std::vector<int64_t> keys;
    for (const auto& p : toolPackets(path, "%+#100000"))
        if (p.stream == video && p.key) keys.push_back(p.dts);
    return keys;
}

TEST_F(DemuxerKeyframeIndex, FullSparseAndMissingIndexes)
{
    // MP4 indexes every keyframe; Matroska cues only some (one per cluster); MPEG-TS none.
    enum class Index { full, sparse, none };
    struct Case {
        std::string fixture;
        Index index;
    };
    for (const Case& c : {Case{"h264-aac.mp4", Index::full}, Case{"h264-sparse-keys.mkv", Index::sparse},
                          Case{"h264-aac.ts", Index::none}}) {
        SCOPED_TRACE(c.fixture);
        const std::string path = mediaFixture(c.fixture).string();
        Demuxer demuxer;
        demuxer.open(path);
        const int video = videoStream(demuxer);
        const auto keys = demuxer.indexedKeyframes(video);
        const auto all = toolKeyframes(path, video);
        switch (c.index) {
        case Index::full: EXPECT_EQ(keys, all); break;
        case Index::sparse:
            EXPECT_FALSE(keys.empty());
            EXPECT_LT(keys.size(), all.size());
            for (const int64_t key : keys) EXPECT_NE(std::find(all.begin(), all.end(), key), all.end()) << key;
            break;
        case Index::none: EXPECT_TRUE(keys.empty()); break;
        }
        EXPECT_TRUE(demuxer.indexedKeyframes(-1).empty());
        EXPECT_TRUE(demuxer.indexedKeyframes(99).empty());
    }
}

// Over HTTP the bounded seek works like the plain one when the bytes come.
TEST_F(DemuxerKeyframeIndex, BoundedSeekOverHTTPWithSparseAndNoIndex)
{
    TestHttpServer server;
    for (const std::string fixture : {"h264-sparse-keys.mkv", "h264-aac.ts"}) {
        SCOPED_TRACE(fixture);
        const std::string path = mediaFixture(fixture).string();
        server.serve("/" + fixture, HttpAnswer::fromFile(path));
        Demuxer demuxer;
        demuxer.open(server.url("/" + fixture));
        const int video = videoStream(demuxer);
        const double target = demuxer.formatContext()->start_time / 1e6 + 2.5;
        const auto expected = toolLanding(path, target, video);
        const auto got = ourLanding(demuxer, demuxer.seekBounded(target, 5.0), video);
        ASSERT_TRUE(got && expected);
        EXPECT_EQ(got->pts, expected->pts);
        EXPECT_FALSE(demuxer.seekBounded(std::nan(""), 5.0));
        EXPECT_FALSE(demuxer.seekBounded(INFINITY, 5.0));
        demuxer.seek(-INFINITY); // ignored, no crash
    }
}

} // namespace
