#include "engine/IO/DataIOReader.h"
#include "engine/IO/HLSIngest/HLSLiveIngestReader.h"
#include "tests/engine/IO/HLSIngest/LiveHlsTestKit.h"
#include "tests/support/EngineLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>

using namespace brisen;
using namespace vezl::test;
using namespace vezl::test::hls;

namespace {

std::shared_ptr<HLSLiveIngestReader> readerOn(const std::string& url, const std::shared_ptr<SteppingIngestClock>& clock,
                                              HLSIngestTimings timings = {})
{
    return HLSLiveIngestReader::make(url, {timings, clock, {}});
}

std::vector<DemuxedPacket> videoOf(const DemuxRun& run)
{
    std::vector<DemuxedPacket> out;
    for (const auto& p : run.packets)
        if (p.isVideo) out.push_back(p);
    return out;
}

// The time of the first video packet of one segment, read on its own.
double firstVideoSeconds(const LiveSegment& segment)
{
    const auto run = demuxToEnd(std::make_shared<DataIOReader>(segment.bytes), "mpegts");
    const auto video = videoOf(run);
    return video.empty() ? NAN : video.front().seconds;
}

// Video frames come one frame duration (25 fps: 3600 ticks at 90 kHz) after another, except
// across the listed gaps (in frames).
::testing::AssertionResult continuousVideo(const DemuxRun& run, std::int64_t allowedGapFrames = 0)
{
    const auto video = videoOf(run);
    if (video.empty()) return ::testing::AssertionFailure() << "no video packet";
    int gaps = 0;
    for (std::size_t i = 1; i < video.size(); ++i) {
        const auto step = video[i].dts - video[i - 1].dts;
        if (step == 3600) continue;
        if (allowedGapFrames > 0 && step == 3600 * (allowedGapFrames + 1) && gaps++ == 0) continue;
        return ::testing::AssertionFailure() << "dts step " << step << " after video packet " << i - 1;
    }
    return ::testing::AssertionSuccess();
}

LiveMediaPlaylist::Options opts(const std::function<void(LiveMediaPlaylist::Options&)>& set)
{
    LiveMediaPlaylist::Options options;
    set(options);
    return options;
}

} // namespace

TEST(HLSLiveIngestReader, JoinsThreeSegmentsBehindTheLiveEdgeAndFollowsTheSlidingWindowToTheEnd)
{
    EngineLogCapture log;
    TestHttpServer server;
    auto clock = std::make_shared<SteppingIngestClock>();
    LiveMediaPlaylist live(server, clock, transportSegments("av")); // 12 x 1 s, 0-4 listed at first
    auto reader = readerOn(live.url(), clock);

    const auto run = demuxToEnd(reader, "mpegts");

    ASSERT_TRUE(run.opened) << run.error;
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.videoStreams, 1);
    EXPECT_EQ(run.audioStreams, 1);
    // Joined at segment 2 (three newest of 0-4), then every segment up to the last, no gap.
    const auto video = videoOf(run);
    ASSERT_EQ(video.size(), 10u * 25u);
    EXPECT_NEAR(video.front().seconds, firstVideoSeconds(live.segments()[2]), 1e-6);
    EXPECT_TRUE(continuousVideo(run));
    EXPECT_TRUE(log.has("[HLSIngest] joined 3 segment(s), ~3s behind the live edge"));
    // One poll of max(0.5 x 1 s, 1 s) per second of stream the window moved (4 -> 11).
    EXPECT_EQ(clock->pauses(), std::vector<std::chrono::milliseconds>(7, 1000ms));
    EXPECT_EQ(reader->terminalError(), std::nullopt);
    EXPECT_EQ(reader->upstreamTargetDuration(), 1.0);
    EXPECT_EQ(reader->resolveSegmentFormatHint(), "mpegts");
    EXPECT_EQ(reader->packedAudioTimestampOffset90k(), std::nullopt);
    EXPECT_TRUE(log.matching("[HLSIngest] terminal").empty());
    reader->close();
    EXPECT_TRUE(waitForRelease(std::move(reader)));
}

TEST(HLSLiveIngestReader, FollowsAPlaylistThatRedirectsAndResolvesSegmentsAgainstItsTarget)
{
    TestHttpServer server;
    auto clock = std::make_shared<SteppingIngestClock>();
    LiveMediaPlaylist live(server, clock, transportSegments("av"), opts([&](auto& o) {
                               o.folder = "/moved/";
                               o.initialEdge = 9;
                           }));
    server.serve("/channel.m3u8", HttpAnswer::redirect(302, live.url()));
    auto reader = readerOn(server.url("/channel.m3u8"), clock);

    const auto run = demuxToEnd(reader, "mpegts");

    EXPECT_EQ(run.error, "");
    EXPECT_EQ(videoOf(run).size(), 5u * 25u); // 7 to 11
    EXPECT_EQ(server.requests("/channel.m3u8").size(), 1u);
    EXPECT_GE(server.requests(live.path()).size(), 3u);
    reader->close();
}

TEST(HLSLiveIngestReader, FallsBehindTheWindowRejoinsNearTheEdgeAndLogsTheSeamWithoutTheQuery)
{
    EngineLogCapture log;
    TestHttpServer server;
    auto clock = std::make_shared<SteppingIngestClock>();
    auto segments = transportSegments("av");
    for (auto& s : segments) s.name += "?token=secret";
    LiveMediaPlaylist live(server, clock, segments, opts([&](auto& o) {
                               o.window = 3;
                               o.initialEdge = 2;
                           }));
    // The download of segment 2 takes six seconds of stream time: the window moves past 3-5.
    server.handle(live.segmentPath(2), [&](const HttpRequestRecord&) {
        clock->advance(6s);
        const auto& b = live.segments()[2].bytes;
        return HttpAnswer::bytes(std::string(b.begin(), b.end()));
    });
    auto reader = readerOn(live.url(), clock);

    const auto run = demuxToEnd(reader, "mpegts");

    EXPECT_EQ(run.error, "");
    // 0-2 joined; 6-8 rejoined after the seam, then 9-11.
    EXPECT_EQ(videoOf(run).size(), 9u * 25u);
    EXPECT_TRUE(log.has("[HLSIngest] discontinuity seam before segment av006.ts"));
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    reader->close();
}

TEST(HLSLiveIngestReader, SkipsASegmentTheServerNoLongerHas)
{
    TestHttpServer server;
    auto clock = std::make_shared<SteppingIngestClock>();
    LiveMediaPlaylist live(server, clock, transportSegments("av"), opts([&](auto& o) { o.missing = {6}; }));
    auto reader = readerOn(live.url(), clock);

    const auto run = demuxToEnd(reader, "mpegts");

    EXPECT_EQ(run.error, "");
    EXPECT_EQ(videoOf(run).size(), 9u * 25u);
    EXPECT_TRUE(continuousVideo(run, 25)); // one second missing, nothing else
    EXPECT_EQ(server.requests(live.segmentPath(6)).size(), 1u);
    EXPECT_EQ(reader->terminalError(), std::nullopt);
    reader->close();
}

TEST(HLSLiveIngestReader, DecryptsAes128SegmentsWithRotatingKeysFetchingEachKeyOnce)
{
    struct Case {
        const char* name;
        bool explicitIV;
    };
    for (const Case c : {Case{"sequence-number IV", false}, Case{"explicit IV", true}}) {
        SCOPED_TRACE(c.name);
        EngineLogCapture log;
        TestHttpServer server;
        auto clock = std::make_shared<SteppingIngestClock>();
        LiveMediaPlaylist live(server, clock, transportSegments("av"), opts([&](auto& o) {
                                   o.firstSequence = 1000;
                                   o.keyEvery = 4;
                                   o.explicitIV = c.explicitIV;
                               }));
        auto reader = readerOn(live.url(), clock);

        const auto run = demuxToEnd(reader, "mpegts");

        EXPECT_EQ(run.error, "");
        EXPECT_EQ(videoOf(run).size(), 10u * 25u);
        EXPECT_TRUE(continuousVideo(run));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(server.requests(live.keyPath(k)).size(), 1u) << "key " << k;
        EXPECT_EQ(log.matching("[HLSIngest] AES-128 clear-key stream: decrypting segments inline (direct play)").size(),
                  1u);
        reader->close();
    }
}

TEST(HLSLiveIngestReader, ServesTheHighestVariantAndStartsAPackedAudioCompanionOnTheDefaultRendition)
{
    EngineLogCapture log;
    TestHttpServer server;
    auto clock = std::make_shared<SteppingIngestClock>();
    LiveMediaPlaylist video(server, clock, transportSegments("v"), opts([&](auto& o) { o.folder = "/tv/video/"; }));
    const std::int64_t firstStamp = 126000;
    LiveMediaPlaylist audio(server, clock, packedAudioSegments(firstStamp), opts([&](auto& o) {
                                o.folder = "/tv/audio/";
                                o.name = "main.m3u8";
                            }));
    server.serve(
        "/tv/master.m3u8",
        HttpAnswer::bytes(
            "#EXTM3U\n"
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Other\",URI=\"audio/other.m3u8\"\n"
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Main, stereo\",DEFAULT=YES,URI=\"audio/main.m3u8\"\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=800000,AUDIO=\"aud\"\nlow/index.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=2000000,CODECS=\"avc1.42c00d,mp4a.40.2\",AUDIO=\"aud\"\nvideo/index.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=2000000,AUDIO=\"aud\"\nother/index.m3u8\n"));
    server.serve("/start.m3u8", HttpAnswer::redirect(301, "/tv/master.m3u8"));
    auto reader = readerOn(server.url("/start.m3u8"), clock);

    const auto run = demuxToEnd(reader, "mpegts");

    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.audioStreams, 0);
    EXPECT_EQ(videoOf(run).size(), 10u * 25u);
    EXPECT_TRUE(log.has("[HLSIngest] master playlist: picked variant bandwidth=2000000"));
    EXPECT_TRUE(log.has("[HLSIngest] demuxed audio rendition (group \"aud\", default=true): starting companion reader "
                        "on main.m3u8"));
    EXPECT_TRUE(server.requests("/tv/low/index.m3u8").empty());
    EXPECT_TRUE(server.requests("/tv/other/index.m3u8").empty());

    auto companion = std::dynamic_pointer_cast<HLSLiveIngestReader>(reader->companionAudioReader());
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(companion->role(), LiveIngestRole::companionAudio);
    EXPECT_TRUE(server.requests(audio.path()).empty()); // not started until asked
    ASSERT_EQ(companion->resolveSegmentFormatHint(), "aac");
    // The companion joined its own window: the programme-clock time of its first joined segment.
    const auto offset = companion->packedAudioTimestampOffset90k();
    ASSERT_TRUE(offset);
    EXPECT_EQ((*offset - firstStamp) % (47 * 1920), 0);
    EXPECT_GT(*offset, firstStamp);

    const auto audioRun = demuxToEnd(companion, "aac");
    EXPECT_EQ(audioRun.error, "");
    EXPECT_EQ(audioRun.audioStreams, 1);
    EXPECT_GE(audioRun.packets.size(), 3u * 47u);

    reader->close();
    std::uint8_t byte = 0;
    EXPECT_EQ(companion->read(&byte, 1), -1);
    EXPECT_EQ(reader->companionAudioReader(), nullptr);
    EXPECT_TRUE(waitForRelease(std::move(companion)));
    EXPECT_TRUE(waitForRelease(std::move(reader)));
}

TEST(HLSLiveIngestReader, ReadsOverHttps)
{
    TestHttpServer server(serverOn("127.0.0.1", true));
    auto clock = std::make_shared<SteppingIngestClock>();
    LiveMediaPlaylist live(server, clock, transportSegments("av"), opts([&](auto& o) { o.initialEdge = 11; }));
    std::ifstream pem(server.certificatePath());
    const std::string ca((std::istreambuf_iterator<char>(pem)), std::istreambuf_iterator<char>());
    auto reader = HLSLiveIngestReader::make(live.url(), {{}, clock, ca});

    const auto run = demuxToEnd(reader, "mpegts");

    EXPECT_EQ(run.error, "");
    EXPECT_EQ(videoOf(run).size(), 3u * 25u);
    reader->close();
}

// A packager that restarts numbers its playlist from 0 again, while the reader waits for the
// number after the last one it fetched. It joins the restarted stream as it joined the first,
// after the bytes it already has, and still ends cleanly at the end of the list.
TEST(HLSLiveIngestReader, JoinsAPackagerThatRestartedItsNumberingAndEndsAtItsEndOfList)
{
    EngineLogCapture log;
    TestHttpServer server;
    auto clock = std::make_shared<SteppingIngestClock>();
    const auto segments = transportSegments("av"); // 12 x 1 s
    for (const auto& s : segments)
        server.serve("/live/" + s.name, HttpAnswer::bytes(std::string(s.bytes.begin(), s.bytes.end())));
    const auto text = [&](std::int64_t sequence, std::size_t first, std::size_t last, bool endList) {
        std::string out =
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(sequence) +
            "\n";
        for (std::size_t i = first; i <= last; ++i)
            out += "#EXTINF:" + std::to_string(segments[i].duration) + ",\n" + segments[i].name + "\n";
        return out + (endList ? "#EXT-X-ENDLIST\n" : "");
    };
    // Twice segments 0-2 numbered from 100; then the restart: numbered from 0, segments 3 on,
    // one more at each refresh, the end of the list once the last is listed.
    auto refreshes = std::make_shared<std::atomic<int>>(0);
    server.handle("/live/index.m3u8", [&, refreshes](const HttpRequestRecord&) {
        const int r = ++*refreshes;
        if (r <= 2) return HttpAnswer::bytes(text(100, 0, 2, false));
        const std::size_t listed = std::min<std::size_t>(std::size_t(r - 2), segments.size() - 3);
        return HttpAnswer::bytes(text(0, 3, 2 + listed, listed == segments.size() - 3));
    });
    auto reader = readerOn(server.url("/live/index.m3u8"), clock);

    const auto run = demuxToEnd(reader, "mpegts");

    EXPECT_EQ(run.error, "");
    EXPECT_EQ(reader->terminalError(), std::nullopt);
    EXPECT_EQ(videoOf(run).size(), 12u * 25u) << "what was buffered before the restart plays, then the rest";
    EXPECT_TRUE(continuousVideo(run));
    EXPECT_TRUE(log.has("[HLSIngest] discontinuity seam before segment av003.ts"));
    for (const auto& s : segments) EXPECT_EQ(server.requests("/live/" + s.name).size(), 1u) << s.name;
    reader->close();
    EXPECT_TRUE(waitForRelease(std::move(reader)));
}

// A packager that stops leaves its last playlist in place; one that comes back lists its first
// segment once that one is complete, and a restarted encoder numbers from 0 again, inside the
// window of a young channel. A stop of a few seconds is ridden out to the end of the stream; a
// packager that never comes back is declared stalled, but only after the outage budget.
TEST(HLSLiveIngestReader, RidesOutAPackagerThatStopsForSecondsAndDeclaresOneThatNeverComesBackStalled)
{
    struct Case {
        const char* name;
        std::optional<double> outageSeconds; // none: never back
        bool restartsNumbering;
    };
    const Case cases[] = {
        {"back after 0.5 s, numbering from 0", 0.5, true},
        {"back after 3 s, numbering from 0", 3.0, true},
        {"back after 8 s, numbering on", 8.0, false},
        {"never back", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        auto clock = std::make_shared<SteppingIngestClock>();
        // 12 x 1 s segments, 0-2 listed at first; the packager stops 1.5 s in, with 0-3 listed.
        LiveMediaPlaylist live(server, clock, transportSegments("av"), opts([&](auto& o) {
                                   o.initialEdge = 2;
                                   o.outage = LiveMediaPlaylist::Outage{1.5, c.outageSeconds, c.restartsNumbering};
                               }));
        auto reader = readerOn(live.url(), clock);

        const auto run = demuxToEnd(reader, "mpegts");

        const auto lastSegment = server.requests(live.segmentPath(int(live.segments().size()) - 1));
        if (c.outageSeconds) {
            EXPECT_EQ(reader->terminalError(), std::nullopt);
            EXPECT_EQ(run.error, "");
            EXPECT_EQ(lastSegment.size(), 1u) << "followed to the end of the list";
        } else {
            EXPECT_EQ(reader->terminalError(), HLSIngestError::ingestStalled());
            EXPECT_NE(run.error, "");
            EXPECT_TRUE(lastSegment.empty());
            // Not before a packager restarting within the outage budget would be back, nor long after.
            EXPECT_GE(clock->elapsed(), 1.5s + HLSIngestTimings{}.outageBudget);
            EXPECT_LE(clock->elapsed(), 20s);
        }
        reader->close();
        EXPECT_TRUE(waitForRelease(std::move(reader)));
    }
}
