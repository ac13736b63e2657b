// Seeks land on the keyframe FFmpeg's own tool lands on for the same target; the keyframe index
// is what the container holds (everything, a sparse index, or none).
#include "engine/Demuxer/Demuxer.h"
#include "engine/IO/IOReader.h"
#include "tests/engine/Demuxer/DemuxerTestKit.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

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

// The first video packet after a seek, its timestamps taken back to the container's timeline
// (where ffprobe reports them).
std::optional<ToolPacket> ourLanding(Demuxer& demuxer, bool landed, int video)
{
    if (!landed) return std::nullopt;
    const int64_t start = demuxer.timelineStartTicks(video);
    for (int i = 0; i < 400; ++i) {
        auto packet = demuxer.readPacket();
        if (!packet) break;
        if (packet->stream_index == video)
            return ToolPacket{video, packet->pts + start, packet->dts + start, (packet->flags & AV_PKT_FLAG_KEY) != 0};
    }
    return std::nullopt;
}

class DemuxerSeek : public PacketBalancedTest, public ::testing::WithParamInterface<std::string> { };

// Targets on the demuxer's timeline, which starts at zero where the container starts (ffprobe
// is asked for the same place on the container's own timeline): start, middle, end, past the
// end, before the start.
TEST_P(DemuxerSeek, LandsWhereFFprobeLands)
{
    const std::string path = mediaFixture(GetParam()).string();
    Demuxer demuxer;
    demuxer.open(path);
    const int video = videoStream(demuxer);
    ASSERT_GE(video, 0);
    const double start = demuxer.formatContext()->start_time / 1e6;
    EXPECT_EQ(demuxer.timelineStart(), demuxer.formatContext()->start_time);
    const double duration = demuxer.formatContext()->duration / 1e6;
    for (const double target : {0.0, duration / 2, duration - 0.05, duration + 10, -0.5, 1.5, 0.3}) {
        SCOPED_TRACE(target);
        const auto expected = toolLanding(path, start + target, video);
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
        const double start = demuxer.formatContext()->start_time / 1e6;
        const auto expected = toolLanding(path, start + 2.5, video);
        const auto got = ourLanding(demuxer, demuxer.seekBounded(2.5, 5.0), video);
        ASSERT_TRUE(got && expected);
        EXPECT_EQ(got->pts, expected->pts);
        EXPECT_FALSE(demuxer.seekBounded(std::nan(""), 5.0));
        EXPECT_FALSE(demuxer.seekBounded(INFINITY, 5.0));
        demuxer.seek(-INFINITY); // ignored, no crash
    }
}

} // namespace

namespace {

// The first packets of a stream: pts and dts, in reading order.
std::vector<ToolPacket> firstPackets(Demuxer& demuxer, int stream, int count)
{
    std::vector<ToolPacket> packets;
    while (int(packets.size()) < count) {
        auto packet = demuxer.readPacket();
        if (!packet) break;
        if (packet->stream_index == stream)
            packets.push_back({stream, packet->pts, packet->dts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
    }
    return packets;
}

} // namespace

// Sources whose timestamps start at an hour, wrap early, start near ten minutes, or start at
// zero with frames decoded before the first one shown are all read from zero; another open of
// the source given the first one's start (a side reader skips the analysis that finds it)
// reads the very same timestamps. (Without the analysis the audio frames that share a packet
// of the transport stream carry no timestamps of their own, so the pictures are compared.)
TEST_F(DemuxerKeyframeIndex, EverySourceIsReadFromZeroAndOtherOpensShareItsTimeline)
{
    struct Case {
        std::string fixture;
        double containerStart;
    };
    for (const Case& c : {Case{"h264-aac-offset-30s.ts", 3601.38}, Case{"h264-aac-wrap-30s.ts", -12.34},
                          Case{"h264-aac-600s.m2ts", 601.38}, Case{"h264-bframes-aac-30s.mp4", 0.0}}) {
        SCOPED_TRACE(c.fixture);
        const std::string path = mediaFixture(c.fixture).string();
        Demuxer first;
        first.open(path);
        EXPECT_NEAR(double(first.timelineStart()) / 1e6, c.containerStart, 0.05);
        const int video = videoStream(first);
        const auto packets = firstPackets(first, video, 40);
        ASSERT_EQ(packets.size(), 40u);
        const double tb = av_q2d(first.stream(video)->time_base);
        double earliest = INFINITY;
        for (const auto& p : packets) earliest = std::min(earliest, double(p.pts) * tb);
        EXPECT_NEAR(earliest, 0.0, 0.05) << "the first picture shows at zero";

        Demuxer side;
        side.setOpenProfile(DemuxerOpenProfile::subtitleSideDemuxer(std::nullopt, std::nullopt));
        side.setTimelineStart(first.timelineStart());
        side.open(path);
        const auto again = firstPackets(side, video, 40);
        ASSERT_EQ(again.size(), packets.size());
        for (size_t i = 0; i < again.size(); ++i) {
            EXPECT_EQ(again[i].pts, packets[i].pts) << i;
            EXPECT_EQ(again[i].dts, packets[i].dts) << i;
        }
    }
}

namespace {

// A file's bytes in memory, counting what the demuxer reads of them.
class CountingReader final : public IOReader {
public:
    explicit CountingReader(std::vector<uint8_t> bytes)
        : bytes_(std::move(bytes))
    {
    }
    int32_t read(uint8_t* buffer, int32_t size) override
    {
        if (!buffer || size < 1) return -1;
        const auto count = std::min<std::size_t>(std::size_t(size), bytes_.size() - std::size_t(position_));
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += int64_t(count);
        read_ += int64_t(count);
        return int32_t(count);
    }
    int64_t seek(int64_t offset, int32_t whence) override
    {
        const auto size = int64_t(bytes_.size());
        if (whence == kSeekSize) return size;
        const int64_t to = whence == kSeekSet ? offset : whence == kSeekCur ? position_ + offset
                                                     : whence == kSeekEnd   ? size + offset
                                                                            : -1;
        if (to < 0 || to > size) return -1;
        return position_ = to;
    }
    void close() override { }
    int64_t bytesRead() const { return read_; }

private:
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
    int64_t read_ = 0;
};

class DemuxerKeyframeSeek : public PacketBalancedTest { };

} // namespace

// A transport stream's seek reads back from its target for the keyframe at or before it, never
// further than its byte bound: a recording with a single keyframe would otherwise be read for a
// minute of media, twice over, at each seek (29 MB here), and found nothing. Within the bound a
// 12 s group of pictures is still found, and the read position is its keyframe.
TEST_F(DemuxerKeyframeSeek, LooksBackNoFurtherThanItsByteBound)
{
    constexpr int64_t kBound = 4 * 1024 * 1024;
    // The bound is checked between reads: the last one, a time seek's or a packet's, may go past
    // it by a few of the input's 256 KiB buffers.
    constexpr int64_t kOvershoot = 2 * 1024 * 1024;
    struct Case {
        const char* fixture;
        double target;
        int64_t bound;
        std::optional<double> keyframe; // where it lands, on the demuxer's timeline; none: not found
    };
    const Case cases[] = {
        {"h264-onekey-60s.ts", 50.0, kBound, std::nullopt},
        {"mpeg2-gop300-60s.ts", 47.0, Demuxer::kKeyframeLookBackBytes, 36.0},
        {"mpeg2-gop300-60s.ts", 30.5, Demuxer::kKeyframeLookBackBytes, 24.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " at " + std::to_string(c.target));
        auto reader = std::make_shared<CountingReader>(fileBytes(mediaFixture(c.fixture)));
        Demuxer demuxer;
        demuxer.open(reader, std::string("mpegts"), DemuxerOpenProfile::standard());
        const int video = videoStream(demuxer);
        ASSERT_GE(video, 0);
        const int64_t before = reader->bytesRead();
        const bool landed = demuxer.seekToKeyframe(video, c.target, c.bound);
        const int64_t read = reader->bytesRead() - before;
        std::printf("%s to %.1f s: read %lld bytes\n", c.fixture, c.target, static_cast<long long>(read));
        ASSERT_EQ(landed, c.keyframe.has_value());
        if (!c.keyframe) {
            EXPECT_LE(read, c.bound + kOvershoot) << "read past the look-back's bound";
            continue;
        }
        const double unit = av_q2d(demuxer.stream(video)->time_base);
        for (DemuxerPacket packet = demuxer.readPacket(); packet; packet = demuxer.readPacket()) {
            if (packet->stream_index != video) continue;
            EXPECT_TRUE(packet->flags & AV_PKT_FLAG_KEY);
            EXPECT_NEAR(double(packet->pts) * unit, *c.keyframe, 0.05) << "the keyframe at or before the target";
            break;
        }
    }
}
