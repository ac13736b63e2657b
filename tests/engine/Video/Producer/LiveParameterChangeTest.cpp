// Live sources whose picture changes mid-stream, served by a loopback live source on the
// producer's clock: an FLV whose encoder restarts with new H.264 parameters (a second sequence
// header at a new picture size), and an MPEG-TS whose programme moves its video to a new PID
// (an inserted programme, announced by a new PMT; the audio stays). Either way the producer cuts
// a discontinuous segment there and starts it on a versioned init, so the segments on both
// sides decode behind their own init on one increasing timeline.
#include "tests/engine/Video/Producer/LiveSourceRig.h"

#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

namespace vezl::test {
namespace {

// Two FLV encodes made by ffmpeg, the second's tags (its header skipped) appended to the first
// and moved to follow it: its sequence header then arrives mid-stream, as after an encoder
// restart.
std::string splicedFlv(const fs::path& dir)
{
    const auto encode = [&](const char* size, const fs::path& out) {
        const auto result = runCommand(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + std::string(size) +
            ":rate=25:duration=3 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -f flv -y " + quoted(out));
        EXPECT_EQ(result.status, 0) << result.output;
    };
    encode("320x240", dir / "a.flv");
    encode("640x360", dir / "b.flv");
    const std::string second = vezl::test::fileContents(dir / "b.flv");
    constexpr std::size_t kFlvHeaderAndFirstTagSize = 13;
    if (second.size() <= kFlvHeaderAndFirstTagSize) return {};
    return vezl::test::fileContents(dir / "a.flv") +
        editedFlvTags(second, kFlvHeaderAndFirstTagSize, [](FlvTag& tag) { tag.ms += 3000; });
}

// Two MPEG-TS programmes of three seconds made by ffmpeg, the second's video on a new PID (its
// audio on the same one) and its timestamps following the first's: joined, the second's PMT
// arrives mid-stream and the demuxer finds a new video stream there.
std::string secondVideoPidTs(const fs::path& dir)
{
    const auto encode = [&](const char* video, const char* videoPid, const char* offset, const fs::path& out) {
        const auto result =
            runCommand("ffmpeg -nostdin -v error -f lavfi -i " + std::string(video) +
                       ":rate=25:duration=3 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3"
                       " -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k -streamid 0:" +
                       videoPid + " -streamid 1:0x101 -output_ts_offset " + offset + " -f mpegts -y " + quoted(out));
        EXPECT_EQ(result.status, 0) << result.output;
    };
    encode("testsrc2=size=320x240", "0x100", "0", dir / "a.ts");
    encode("testsrc=size=256x144", "0x200", "3.1", dir / "b.ts");
    return fileContents(dir / "a.ts") + fileContents(dir / "b.ts");
}

std::string ffprobeWidth(const fs::path& file)
{
    return runCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 " + quoted(file))
        .output;
}

struct ChangeCase {
    const char* name;
    std::string (*make)(const fs::path& dir);
    const char* path;
    const char* contentType;
    const char* detection; // the log line that names the change
    const char* widthBefore;
    const char* widthAfter;
};

class LiveNewPicture : public ::testing::TestWithParam<ChangeCase> { };

TEST_P(LiveNewPicture, StartsADiscontinuousSegmentOnAVersionedInit)
{
    const ChangeCase& c = GetParam();
    TempFolder dir;
    const std::string body = c.make(dir.path());
    ASSERT_FALSE(body.empty());
    TestHttpServer server;
    LiveByteSource::Options served;
    served.path = c.path;
    served.contentType = c.contentType;
    const auto source = LiveByteSource::serveOver(server, body, 6.0, served);
    ProducerSession s(source->url(), dir.path() / "cache", liveSessionOptions(*source));
    const auto events = LiveRunEvents::attach(*s.producer);
    EngineLogCapture log;
    s.runToEnd();

    std::lock_guard g(events->mutex);
    EXPECT_EQ(log.matching(c.detection).size(), 1u);
    EXPECT_EQ(log.matching("[HLSSegmentProducer] versioned init captured for seg-").size(), 1u);
    const auto change = std::find_if(events->segments.begin(), events->segments.end(),
                                     [](const auto& segment) { return segment.discontinuous; });
    ASSERT_NE(change, events->segments.end()) << "a discontinuous segment at the change";
    EXPECT_EQ(std::count_if(events->segments.begin(), events->segments.end(),
                            [](const auto& segment) { return segment.discontinuous; }),
              1);
    EXPECT_NEAR(change->start, 3.0, 0.4) << "cut where the new picture starts";
    for (size_t i = 0; i + 1 < events->segments.size(); ++i)
        EXPECT_NEAR(events->segments[i].duration, events->segments[i + 1].start - events->segments[i].start, 0.001)
            << "segment " << events->segments[i].index << " lasts until the next one starts";
    auto& cache = *s.session->cache;
    const int first = events->segments.front().index;
    const int seam = change->index;
    ASSERT_NE(cache.initVersionID(seam), cache.initVersionID(first)) << "the segment after the change has its own init";

    // Each side, behind its own init, decodes at its own size; the timeline keeps increasing
    // across the seam.
    struct Side {
        const char* name;
        int from, to; // segment indices, inclusive
        const char* width;
    };
    std::optional<uint64_t> previous;
    for (const Side& side : {Side{"before", first, seam - 1, c.widthBefore},
                             Side{"after", seam, events->segments.back().index, c.widthAfter}}) {
        SCOPED_TRACE(side.name);
        ASSERT_LE(side.from, side.to);
        const fs::path file = dir.path() / (std::string(side.name) + ".mp4");
        writeStoredRun(cache, side.from, side.to, file, previous);
        EXPECT_EQ(decodeErrors(file), "");
        EXPECT_EQ(ffprobeWidth(file).rfind(side.width, 0), 0u) << ffprobeWidth(file);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LiveNewPicture,
    ::testing::Values(ChangeCase{"NewSequenceHeader", splicedFlv, "/live.flv", "video/x-flv",
                                 "[HLSSegmentProducer] in-band video extradata change #1 (", "320", "640"},
                      ChangeCase{"SecondVideoStreamTakesOver", secondVideoPidTs, "/live.ts", "video/mp2t",
                                 "[HLSSegmentProducer] SSAI video program switch: videoStreamIndex 0 → 2 (ad/program "
                                 "256x144 on a new video PID)",
                                 "320", "256"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vezl::test
