/*
 * Runs HLSLiveIngestReader through a table of failure scenarios and checks that each one ends with
 * the expected terminal error, exactly one terminal log line, a demuxer read that fails rather
 * than ending cleanly, and a format-hint query that answers at once. Each FailureCase sets up its
 * serving in a fresh Scenario and returns the URL the reader opens. The Scenario's stepping clock
 * is shared by the served live playlists and the reader. Two more tests check the stall rule
 * through request counts and recorded poll pauses, and check that a first playlist's target
 * duration is kept after that playlist is rejected.
 */
#include "engine/IO/HLSIngest/HLSLiveIngestReader.h"
#include "tests/engine/IO/HLSIngest/LiveHlsTestKit.h"
#include "tests/support/EngineLogCapture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace brisen;
using namespace vezl::test;
using namespace vezl::test::hls;

namespace {

using Kind = HLSIngestError::Kind;

// Owns the server, the shared clock and every LiveMediaPlaylist a case builds, so the playlists
// outlive setUp; holding them by unique_ptr keeps each address stable as more are pushed, so the
// reference live returns stays valid.
struct Scenario {
    TestHttpServer server;
    std::shared_ptr<SteppingIngestClock> clock = std::make_shared<SteppingIngestClock>();
    std::vector<std::unique_ptr<LiveMediaPlaylist>> playlists;

    LiveMediaPlaylist& live(std::vector<LiveSegment> segments,
                            const std::function<void(LiveMediaPlaylist::Options&)>& set = {})
    {
        LiveMediaPlaylist::Options options;
        // An empty std::function leaves the options at their defaults.
        if (set) set(options);
        playlists.push_back(std::make_unique<LiveMediaPlaylist>(server, clock, std::move(segments), options));
        return *playlists.back();
    }
    std::string text(const std::string& path, std::string body)
    {
        // A fixed playlist body served under the HLS playlist MIME type, for cases that need exact
        // tags rather than a growing live window.
        server.serve(path, HttpAnswer::bytes(std::move(body), "application/vnd.apple.mpegurl"));
        return server.url(path);
    }
};

// A minimal media-playlist head with a 1 s target duration; cases append their own tags and
// segment lines to it.
const std::string kMediaHead = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
std::string masterWith(const std::string& lines) { return "#EXTM3U\n" + lines; }

struct FailureCase {
    const char* name;
    std::function<std::string(Scenario&)> setUp; // gives the reader's playlist URL
    HLSIngestError expected;
    // Lines that must appear in the log in addition to the single terminal line.
    std::vector<std::string> alsoLogged;
    bool classifiedFirst = false; // a first segment reached the FIFO before the failure
    bool transport = false;       // ended by a transport failure rather than an ingest error
    // Lowered only for the segment that never answers, so that its 5 s stall outlasts the idle
    // time-out.
    std::chrono::milliseconds requestIdleTimeout = 10s;
};

std::vector<FailureCase> failureCases()
{
    return {
        {"first playlist answers 404, not retried",
         [](Scenario& s) {
             s.server.serve("/gone.m3u8", HttpAnswer::status(404));
             return s.server.url("/gone.m3u8");
         },
         HLSIngestError::playlistUnreachable(404),
         {}},
        {"host that refuses connections",
         [](Scenario&) { return "http://127.0.0.1:" + std::to_string(closedPort()) + "/live.m3u8"; },
         HLSIngestError::playlistUnreachable(-1),
         {},
         false,
         true},
        {"segment server that never answers",
         [](Scenario& s) {
             auto& live = s.live(transportSegments("av"));
             // The first joined segment stalls 5 s before its head while the case allows 200 ms
             // idle, so the request times out; as with the refused connection, where no HTTP
             // status arrives either, the expected status is -1.
             s.server.serve(live.segmentPath(2), HttpAnswer::bytes("late").stallBeforeHead(5s));
             return live.url();
         },
         HLSIngestError::playlistUnreachable(-1),
         {},
         false,
         false,
         200ms},
        {"playlist that stops refreshing",
         [](Scenario& s) {
             return s
                 .live(transportSegments("av"),
                       [](auto& o) {
                           // The window never grows and never ends, so the joined segments are
                           // delivered (classifiedFirst) before the stall is declared.
                           o.freezeAfterSeconds = 0;
                           o.endList = false;
                       })
                 .url();
         },
         HLSIngestError::ingestStalled(),
         {},
         true},
        {"key server that refuses",
         [](Scenario& s) {
             auto& live = s.live(transportSegments("av"), [](auto& o) { o.keyEvery = 4; });
             // Key 0 is served normally and key 1 is refused; the case's flag records that a
             // segment was classified before this failure.
             s.server.serve(live.keyPath(1), HttpAnswer::status(403));
             return live.url();
         },
         HLSIngestError::segmentDecryptFailed("key fetch HTTP 403"),
         {},
         true},
        {"key of 32 bytes",
         [](Scenario& s) {
             auto& live = s.live(transportSegments("av"), [](auto& o) { o.keyEvery = 4; });
             // AES-128 needs a 16-byte key, so a 32-byte key is rejected with both lengths in the
             // message.
             s.server.serve(live.keyPath(0), HttpAnswer::bytes(std::string(32, 'k')));
             return live.url();
         },
         HLSIngestError::segmentDecryptFailed("key length 32 != 16"),
         {}},
        {"segment encrypted under another key",
         [](Scenario& s) {
             auto& live = s.live(transportSegments("av"), [](auto& o) { o.keyEvery = 4; });
             // A 16-byte key that was not used to encrypt, so decryption fails. The expected
             // ciphertext size is the segment size rounded up to whole 16-byte blocks with at
             // least one byte of PKCS#7 padding: a 1000-byte segment gives (62 + 1) * 16 = 1008.
             s.server.serve(live.keyPath(0), HttpAnswer::bytes(std::string(16, 'w')));
             return live.url();
         },
         HLSIngestError::segmentDecryptFailed("AES-128-CBC failed (key=16B iv=16B ct=" +
                                              std::to_string((transportSegments("av")[2].bytes.size() / 16 + 1) * 16) +
                                              "B)"),
         {}},
        {"key URI that is not a URL reference",
         [](Scenario& s) {
             // The segment is served, so the only thing that can fail is the key URI, which
             // contains a space.
             s.server.serve("/av000.ts", HttpAnswer::bytes(std::string(188, 'G')));
             return s.text("/badkey.m3u8",
                           kMediaHead + "#EXT-X-KEY:METHOD=AES-128,URI=\"a key.bin\"\n#EXTINF:1,\nav000.ts\n");
         },
         HLSIngestError::segmentDecryptFailed("unresolvable key URI"),
         {}},
        {"fragmented MP4 with AES-128",
         [](Scenario& s) {
             // No segment or key is served. alsoLogged requires the inline-decrypt line, so the
             // AES-128 key is accepted and the failure comes from the fMP4 map.
             return s.text("/fmp4.m3u8",
                           kMediaHead +
                               "#EXT-X-MAP:URI=\"init.mp4\"\n"
                               "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n#EXTINF:1,\nseg.m4s\n");
         },
         HLSIngestError::unsupportedSegmentFormat(),
         {"[HLSIngest] AES-128 clear-key stream: decrypting segments inline (direct play)"}},
        {"SAMPLE-AES",
         [](Scenario& s) {
             return s.text("/sample.m3u8",
                           kMediaHead + "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k.bin\"\n#EXTINF:1,\ns.ts\n");
         },
         HLSIngestError::encryptedNotSupported(),
         {}},
        {"main reader given packed audio",
         [](Scenario& s) { return s.live(packedAudioSegments(0)).url(); },
         HLSIngestError::unsupportedSegmentFormat(),
         {}},
        {"playlist that is not UTF-8",
         [](Scenario& s) { return s.text("/latin1.m3u8", kMediaHead + "#EXTINF:1,caf\xe9\ns.ts\n"); },
         HLSIngestError::playlistInvalid("non-UTF8 playlist"),
         {}},
        {"playlist over 4 MiB",
         [](Scenario& s) {
             // The run of '#' alone is 4 MiB, so together with the head the body is over the
             // limit.
             return s.text("/huge.m3u8", kMediaHead + std::string(4 * 1024 * 1024, '#') + "\n#EXTINF:1,\ns.ts\n");
         },
         HLSIngestError::playlistInvalid("playlist larger than 4 MiB"),
         {}},
        {"variant that names a local file",
         [](Scenario& s) {
             return s.text("/master.m3u8", masterWith("#EXT-X-STREAM-INF:BANDWIDTH=1\nfile:///etc/passwd\n"));
         },
         HLSIngestError::playlistInvalid("playlist URL scheme is not http or https"),
         {}},
        {"playlist that redirects to a local file",
         [](Scenario& s) {
             // The redirect target has the file scheme, so the error is the same as for a variant
             // that names a local file directly.
             s.server.serve("/jump.m3u8", HttpAnswer::redirect(302, "file:///etc/passwd"));
             return s.server.url("/jump.m3u8");
         },
         HLSIngestError::playlistInvalid("playlist URL scheme is not http or https"),
         {}},
        {"segment that redirects to another scheme",
         [](Scenario& s) {
             // The playlist itself is fine; the scheme check also applies to the target of a
             // segment's redirect.
             s.server.serve("/seg.ts", HttpAnswer::redirect(302, "ftp://127.0.0.1/seg.ts"));
             return s.text("/ftp.m3u8", kMediaHead + "#EXTINF:1,\nseg.ts\n#EXT-X-ENDLIST\n");
         },
         HLSIngestError::playlistInvalid("segment URL scheme is not http or https"),
         {}},
        {"chosen variant URI that does not form a URL",
         [](Scenario& s) {
             // The highest-bandwidth variant cannot form a URL, and the expected error shows that
             // the reader does not fall back to low.m3u8.
             return s.text("/master.m3u8",
                           masterWith("#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n"
                                      "#EXT-X-STREAM-INF:BANDWIDTH=9\nhigh variant.m3u8\n"));
         },
         HLSIngestError::playlistInvalid("no usable variant"),
         {}},
        {"audio rendition URI that does not form a URL",
         [](Scenario& s) {
             // Besides the error, the log must explain that the rendition's URI could not be
             // resolved.
             return s.text("/master.m3u8",
                           masterWith("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=\"bad uri.m3u8\"\n"
                                      "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nv.m3u8\n"));
         },
         HLSIngestError::demuxedAudioNotSupported(),
         {"[HLSIngest] variant audio is a separate rendition (group \"a\") but its URI is unresolvable; failing fast "
          "for host fallback"}},
        {"media playlist that turns into a master on refresh",
         [](Scenario& s) {
             // The first fetch gets this queued media playlist; later refreshes get the standing
             // master answer below.
             s.server.enqueue("/flip.m3u8", HttpAnswer::bytes(kMediaHead + "#EXTINF:1,\nav000.ts\n"));
             s.server.serve("/flip.m3u8", HttpAnswer::bytes(masterWith("#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n")));
             // The folder "/" puts av000.ts at the server root, where the queued playlist refers
             // to it, so a segment is classified before the refresh fails.
             s.live(transportSegments("av"), [](auto& o) { o.folder = "/"; });
             return s.server.url("/flip.m3u8");
         },
         HLSIngestError::playlistInvalid("expected media playlist on refresh"),
         {},
         true},
        {"segment that answers 403",
         [](Scenario& s) {
             // A segment's HTTP status is reported through the same playlistUnreachable kind, with
             // the status kept.
             s.server.serve("/s.ts", HttpAnswer::status(403));
             return s.text("/m.m3u8", kMediaHead + "#EXTINF:1,\ns.ts\n");
         },
         HLSIngestError::playlistUnreachable(403),
         {}},
    };
}

} // namespace

TEST(HLSLiveIngestReader, EndsEachFailureWithItsTerminalErrorAndFailsTheDemuxersRead)
{
    // Every case gets its own log capture, server, clock and reader, so nothing carries over
    // between cases.
    for (const auto& c : failureCases()) {
        SCOPED_TRACE(c.name);
        EngineLogCapture log;
        Scenario scenario;
        HLSIngestTimings timings;
        timings.requestIdleTimeout = c.requestIdleTimeout;
        auto reader = HLSLiveIngestReader::make(c.setUp(scenario), {timings, scenario.clock, {}});

        const auto run = demuxToEnd(reader, "mpegts");

        EXPECT_NE(run.error, "") << "the demuxer saw a clean end";
        EXPECT_EQ(reader->terminalError(), c.expected);
        // For transport failures only the prefix is compared, because the ternary yields the bare
        // prefix; otherwise the prefix must be followed by the expected error's description.
        const std::string terminal =
            c.transport ? "[HLSIngest] terminal (transport): " : "[HLSIngest] terminal: " + c.expected.description();
        EXPECT_EQ(log.matching("[HLSIngest] terminal").size(), 1u);
        // rfind at position 0 tests whether the last terminal line starts with the expected text.
        EXPECT_EQ(log.last("[HLSIngest] terminal").rfind(terminal, 0), 0u) << log.last("[HLSIngest] terminal");
        for (const auto& line : c.alsoLogged) EXPECT_TRUE(log.has(line)) << line;
        // Settled for good: the format question (30 s at most) answers at once, with the hint of
        // a segment that was classified before the failure or with none.
        const auto asked = std::chrono::steady_clock::now();
        const auto hint = reader->resolveSegmentFormatHint();
        // The hint wait can last up to 30 s, so an answer within 5 s shows that the failed reader
        // has settled.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
        EXPECT_EQ(hint, c.classifiedFirst ? std::optional<std::string>("mpegts") : std::nullopt);
        reader->close();
        // After close, the reader object must be released, not kept alive by its own threads.
        EXPECT_TRUE(waitForRelease(std::move(reader)));
    }
}

// A playlist that stops growing is refreshed every half target duration (1 s at least, 6 s at
// most) and declared stalled once seven refreshes in a row brought nothing new and no segment
// has come for the 12 s outage budget plus two target durations: with 1 s segments the time
// decides, with 12 s segments the seventh refresh already comes that late.
TEST(HLSLiveIngestReader, DeclaresAStallOnceThePlaylistHasNotGrownForSevenRefreshesAndTheOutageBudget)
{
    struct Case {
        double segmentSeconds;
        std::size_t emptyRefreshes;
        std::chrono::milliseconds poll;
    };
    // With 1 s segments the poll is 1 s, and 14 pauses add up to 14 s = 12 s budget + 2 x 1 s, so
    // the time rule takes 15 empty refreshes. With 12 s segments the poll is 6 s, and 6 pauses add
    // up to 36 s = 12 s + 2 x 12 s, so the seventh empty refresh already meets the time rule.
    for (const auto& c : {Case{1, 15, 1000ms}, Case{12, 7, 6000ms}}) {
        SCOPED_TRACE(c.segmentSeconds);
        Scenario scenario;
        auto segments = transportSegments("av");
        for (auto& segment : segments) segment.duration = c.segmentSeconds;
        auto& live = scenario.live(std::move(segments), [](auto& o) {
            o.freezeAfterSeconds = 0;
            o.endList = false;
        });
        auto reader = HLSLiveIngestReader::make(live.url(), {{}, scenario.clock, {}});

        const auto run = demuxToEnd(reader, "mpegts");

        // The joined segments reach the demuxer; then the empty refreshes, one poll apart.
        EXPECT_EQ(reader->terminalError(), HLSIngestError::ingestStalled());
        // One joining fetch plus the empty refreshes; the initial fetch is not counted as a
        // refresh.
        EXPECT_EQ(scenario.server.requests(live.path()).size(), 1 + c.emptyRefreshes);
        EXPECT_EQ(scenario.clock->pauses(), std::vector<std::chrono::milliseconds>(c.emptyRefreshes - 1, c.poll));
        EXPECT_GT(run.packets.size(), 0u);
        reader->close();
    }
}

TEST(HLSLiveIngestReader, KeepsTheFirstTargetDurationEvenWhenThatPlaylistFailsItsChecks)
{
    Scenario scenario;
    const auto url = scenario.text(
        "/s.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXTINF:6,\na.ts\n");
    auto reader = HLSLiveIngestReader::make(url, {{}, scenario.clock, {}});
    // The SAMPLE-AES playlist fails at once, so there is no segment and the hint is empty.
    EXPECT_EQ(reader->resolveSegmentFormatHint(), std::nullopt);
    EXPECT_EQ(reader->terminalError(), HLSIngestError::encryptedNotSupported());
    // The target duration read from that rejected playlist is still reported.
    EXPECT_EQ(reader->upstreamTargetDuration(), 6.0);
    reader->close();
}
