// A live FLV source whose encoder restarts with new H.264 parameters (a second sequence header
// mid-stream, at a new picture size): the producer cuts a discontinuous segment there and
// starts it on a versioned init, so the segments on both sides decode behind their own init.
#include "tests/engine/Video/Producer/ProducerTestSupport.h"

#include "tests/engine/Video/Mp4Boxes.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

namespace vezl::test {
namespace {

// Moves every tag of an FLV tag sequence (header skipped) `ms` later: type (1 byte), data size
// (3), timestamp (3, then its upper byte), stream id (3), data, previous tag size (4).
std::string shiftedFlvTags(std::string tags, uint32_t ms)
{
    constexpr std::size_t kTagHeader = 11, kTrailer = 4;
    for (std::size_t at = 0; at + kTagHeader <= tags.size();) {
        auto byte = [&](std::size_t i) { return uint32_t(uint8_t(tags[at + i])); };
        const uint32_t size = byte(1) << 16 | byte(2) << 8 | byte(3);
        const uint32_t time = (byte(7) << 24 | byte(4) << 16 | byte(5) << 8 | byte(6)) + ms;
        tags[at + 4] = char(time >> 16);
        tags[at + 5] = char(time >> 8);
        tags[at + 6] = char(time);
        tags[at + 7] = char(time >> 24);
        at += kTagHeader + size + kTrailer;
    }
    return tags;
}

// Two FLV encodes made by ffmpeg, the second's tags (its header skipped) appended to the first
// and moved to follow it: its sequence header then arrives mid-stream, as after an encoder
// restart.
std::string splicedFlv(const fs::path& dir)
{
    const auto encode = [&](const char* size, const fs::path& out) {
        const auto result =
            runCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + std::string(size) +
                       ":rate=25:duration=2 -c:v libx264 -g 25 -pix_fmt yuv420p -f flv -y " + quoted(out));
        EXPECT_EQ(result.status, 0) << result.output;
    };
    encode("320x240", dir / "a.flv");
    encode("640x360", dir / "b.flv");
    const std::string second = vezl::test::fileContents(dir / "b.flv");
    constexpr std::size_t kFlvHeaderAndFirstTagSize = 13;
    if (second.size() <= kFlvHeaderAndFirstTagSize) return {};
    return vezl::test::fileContents(dir / "a.flv") + shiftedFlvTags(second.substr(kFlvHeaderAndFirstTagSize), 2000);
}

std::string ffprobeWidth(const fs::path& file)
{
    return runCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 " + quoted(file))
        .output;
}

} // namespace

TEST(LiveParameterChange, ANewSequenceHeaderStartsADiscontinuousSegmentOnAVersionedInit)
{
    TempFolder dir;
    const auto body = std::make_shared<const std::string>(splicedFlv(dir.path()));
    ASSERT_FALSE(body->empty());
    TestHttpServer server;
    server.handle("/live.flv", [body](const HttpRequestRecord& request) {
        const auto range = request.range();
        if (range && range->first && *range->first >= body->size()) return HttpAnswer::status(404);
        return HttpAnswer::bytes(*body, "video/x-flv");
    });
    SessionOptions options;
    options.isLive = true;
    options.openProfile = brisen::DemuxerOpenProfile{};
    options.readerTimings = brisen::ReaderTimings{};
    options.readerTimings->backoffUnit = std::chrono::milliseconds(5);
    options.readerTimings->backoffCap = std::chrono::milliseconds(20);
    options.readerTimings->unproductiveLimitAfterData = 2;
    ProducerSession s(server.url("/live.flv"), dir.path() / "cache", options);
    std::mutex mutex;
    std::vector<std::pair<int, bool>> segments; // index, discontinuous
    s.producer->onLiveSegmentFinalized = [&](int index, double, double, bool discontinuous) {
        std::lock_guard g(mutex);
        segments.emplace_back(index, discontinuous);
    };
    EngineLogCapture log;
    s.runToEnd();

    std::lock_guard g(mutex);
    EXPECT_EQ(log.matching("[HLSSegmentProducer] in-band video extradata change #").size(), 1u);
    EXPECT_NE(log.last("[HLSSegmentProducer] in-band video extradata change #1").find("640x360"), std::string::npos);
    const auto change = std::find_if(segments.begin(), segments.end(), [](const auto& e) { return e.second; });
    ASSERT_NE(change, segments.end()) << "a discontinuous segment at the change";
    auto& cache = *s.session->cache;
    const int first = segments.front().first;
    const int seam = change->first;
    ASSERT_NE(cache.initVersionID(seam), cache.initVersionID(first)) << "the segment after the change has its own init";

    // Each side, behind its own init, decodes; the timeline keeps increasing across the seam.
    struct Side {
        const char* name;
        int from, to; // segment indices, inclusive
        const char* width;
    };
    const int last = segments.back().first;
    std::optional<uint64_t> previous;
    for (const Side& side : {Side{"before", first, seam - 1, "320"}, Side{"after", seam, last, "640"}}) {
        SCOPED_TRACE(side.name);
        ASSERT_LE(side.from, side.to);
        const fs::path file = dir.path() / (std::string(side.name) + ".mp4");
        std::ofstream out(file, std::ios::binary);
        out << *s.session->cache->initData(s.session->cache->initVersionID(side.from));
        for (int index = side.from; index <= side.to; ++index) {
            const auto bytes = s.session->cache->peek(index);
            ASSERT_TRUE(bytes) << index;
            const auto tfdt = firstTfdt(std::vector<uint8_t>(bytes->begin(), bytes->end()), 1);
            ASSERT_TRUE(tfdt) << index;
            if (previous) {
                EXPECT_GT(*tfdt, *previous) << "tfdt increases at segment " << index;
            }
            previous = tfdt;
            out << *bytes;
        }
        out.close();
        EXPECT_EQ(decodeErrors(file), "");
        EXPECT_EQ(ffprobeWidth(file).rfind(side.width, 0), 0u) << ffprobeWidth(file);
    }
}

} // namespace vezl::test
