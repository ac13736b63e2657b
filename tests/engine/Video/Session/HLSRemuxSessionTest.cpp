// The session's construction, its start errors (only http(s) and local files are opened; the
// codec gate), stop() before and after a start, the playlist choice, the restart coalescer and
// the diagnostics of a session that never started.
#include "engine/Video/Session/CapabilityProbe.h"
#include "engine/Video/Producer/HLSRemuxSessionError.h"
#include "engine/Video/Session/RestartCoalescer.h"

#include "tests/engine/Video/Session/SessionRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vezl::test;
using brisen::HLSRemuxSession;
using brisen::HLSVideoRange;

TEST(HLSRemuxSession, DerivesItsWindowProfileAndLivePlaylistFieldsFromTheSettings)
{
    struct Case {
        std::optional<int> forwardBuffer;
        int window;
    };
    // Each row pairs a forwardBufferSegments setting with the window the session should report.
    // Unset gives 10, values below 4 rise to 4 (0 and 3 give 4), and values above 150 fall to 150
    // (151 gives 150).
    for (const Case& c :
         std::vector<Case>{{std::nullopt, 10}, {0, 4}, {3, 4}, {4, 4}, {5, 5}, {150, 150}, {151, 150}}) {
        HLSRemuxSession::Settings s;
        s.forwardBufferSegments = c.forwardBuffer;
        // value_or(-1) only labels a failing row, with -1 standing for the unset case.
        EXPECT_EQ(HLSRemuxSession::create(s)->forwardWindowSegments(), c.window) << c.forwardBuffer.value_or(-1);
    }

    // With default settings the profile should carry the fixed probe size and analyze duration and
    // no bounded initial fetch. Explicit values in Settings should reach the profile unchanged.
    HLSRemuxSession::Settings defaults;
    const auto profile = HLSRemuxSession::create(defaults)->openProfile();
    EXPECT_EQ(profile.probesize, 52'428'800);
    EXPECT_EQ(profile.maxAnalyzeDuration, 60'000'000);
    EXPECT_FALSE(profile.boundedInitialFetch);
    HLSRemuxSession::Settings given;
    given.probesize = 1'000'000;
    given.maxAnalyzeDuration = 2'000'000;
    const auto passed = HLSRemuxSession::create(given)->openProfile();
    EXPECT_EQ(passed.probesize, 1'000'000);
    EXPECT_EQ(passed.maxAnalyzeDuration, 2'000'000);

    struct Cadence {
        std::optional<double> hint;
        bool blocking;
        std::optional<double> floor;
    };
    // With no cadence hint, blocking reload stays on and no floor is set. A hint of 6.0 keeps
    // blocking reload with a floor of 6.0. A hint of 6.2 turns blocking reload off and expects a
    // floor of 7.0.
    for (const Cadence& c :
         std::vector<Cadence>{{std::nullopt, true, std::nullopt}, {6.0, true, 6.0}, {6.2, false, 7.0}}) {
        HLSRemuxSession::Settings s;
        s.liveSourceCadenceHint = c.hint;
        const auto session = HLSRemuxSession::create(s);
        EXPECT_EQ(session->liveBlockingReloadEnabled(), c.blocking);
        EXPECT_EQ(session->liveTargetDurationFloorSeconds(), c.floor);
    }
}

TEST(HLSRemuxSession, ChoosesTheMasterPlaylistForSubtitlesAndForHDRTheDisplayCanShow)
{
    struct Case {
        const char* name;
        HLSVideoRange range;
        bool dv, panelHDR, displayHDR, subs, onDemand;
        bool master;
    };
    // Subtitles alone choose the master playlist, but not with PQ on a display without HDR. PQ,
    // HLG or Dolby Vision mode choose it on an HDR display only when the onDemand flag is set. A
    // panel already in HDR chooses it even with that flag clear.
    const std::vector<Case> cases{
        {"SDR, no HDR, no subtitles", HLSVideoRange::sdr, false, false, false, false, true, false},
        {"SDR with subtitles", HLSVideoRange::sdr, false, false, false, true, true, true},
        {"PQ with subtitles, display without HDR", HLSVideoRange::pq, false, false, false, true, true, false},
        {"PQ on an HDR display", HLSVideoRange::pq, false, false, true, false, true, true},
        {"HLG on an HDR display", HLSVideoRange::hlg, false, false, true, false, true, true},
        {"Dolby Vision mode on an HDR display", HLSVideoRange::sdr, true, false, true, false, true, true},
        {"PQ, HDR display, panel that does not engage", HLSVideoRange::pq, false, false, true, false, false, false},
        {"PQ, panel already in HDR", HLSVideoRange::pq, false, true, false, false, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HLSRemuxSession::resolveUseMasterPlaylist(c.range, c.dv, c.panelHDR, c.displayHDR, c.subs, c.onDemand),
                  c.master)
            << c.name;
}

TEST(RestartCoalescer, RunsTheFirstRequestAndKeepsOnlyTheLatestTargetBehindIt)
{
    using Step = std::pair<int, bool>; // (index, authoritative)
    struct Case {
        const char* name;
        std::vector<Step> during;
        int running;
        std::vector<int> thenRuns;
    };
    // during lists the requests admitted while the first restart runs; thenRuns lists the targets
    // next() hands out afterwards, in order.
    const std::vector<Case> cases{
        {"none pending", {}, 5, {}},
        {"three player requests: the last", {{10, false}, {11, false}, {12, false}}, 5, {12}},
        {"authoritative kept over a later player request", {{40, true}, {41, false}}, 5, {40}},
        {"a later authoritative replaces an earlier one", {{40, true}, {41, true}}, 5, {41}},
        {"pending equal to the one just run is dropped", {{5, false}}, 5, {}},
    };
    for (const auto& c : cases) {
        brisen::RestartCoalescer coalescer;
        // On an idle coalescer the first admit returns true, so the caller runs that restart
        // itself. Every admit while it runs returns false and is only recorded.
        EXPECT_TRUE(coalescer.admit(c.running, false)) << c.name;
        for (auto [index, authoritative] : c.during) EXPECT_FALSE(coalescer.admit(index, authoritative)) << c.name;
        std::vector<int> runs;
        int done = c.running;
        while (auto next = coalescer.next(done)) runs.push_back(done = *next);
        EXPECT_EQ(runs, c.thenRuns) << c.name;
        // Once drained, the coalescer must compare equal to a freshly built one.
        EXPECT_EQ(coalescer, brisen::RestartCoalescer{}) << c.name; // idle again
    }
}

// A local server answers 404 for one path, so one row can reach an http URL that exists but fails
// to open.
TEST(HLSRemuxSession, StartRefusesWhatTheNativePathCannotOpenOrCarry)
{
    TestHttpServer http;
    http.serve("/missing.mkv", HttpAnswer::status(404));
    struct Case {
        std::string url;
        // Rows whose text ends in "(" are matched only as a prefix, because what follows the
        // parenthesis varies with the underlying open error.
        std::string text; // the error's whole text, or its start when it ends in "("
    };
    // Rows cover a source without video, a codec outside HEVC and H.264, non-http schemes (ftp,
    // concat, pipe, data), a missing local path and an http 404.
    std::vector<Case> cases{
        {mediaFixture("aac.m4a").string(), "HLSRemuxSession: source has no video stream"},
        {mediaFixture("vp9-opus.webm").string(),
         "HLSRemuxSession: unsupported codec id 167 (only HEVC and H.264 supported)"},
        {"ftp://127.0.0.1/movie.mkv", "HLSRemuxSession: open failed ("},
        {"concat:" + mediaFixture("h264-aac.ts").string() + "|" + mediaFixture("h264-aac.ts").string(),
         "HLSRemuxSession: open failed ("},
        {"pipe:0", "HLSRemuxSession: open failed ("},
        {"data:video/mp4;base64,AAAA", "HLSRemuxSession: open failed ("},
        {"/no/such/folder/movie.mkv", "HLSRemuxSession: open failed ("},
        {http.url("/missing.mkv"), "HLSRemuxSession: open failed ("},
    };
    // The AV1 row is added only when the probe reports AV1 unavailable, and its expected text is
    // built from AV_CODEC_ID_AV1's own value instead of a written number.
    if (!brisen::CapabilityProbe::av1Available())
        cases.push_back({mediaFixture("av1-aac.mp4").string(),
                         "HLSRemuxSession: unsupported codec id " + std::to_string(int(AV_CODEC_ID_AV1)) +
                             " (only HEVC and H.264 supported)"});
    for (const auto& c : cases) {
        SessionRoot root;
        auto session = makeSession(c.url, root);
        // A start that returns counts as a failure; an exception of any other type escapes and
        // fails the test.
        try {
            session->start();
            ADD_FAILURE() << c.url << " started";
        } catch (const brisen::HLSRemuxSessionError& e) {
            const std::string text = e.what();
            if (c.text.back() == '(')
                EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.url << ": " << text;
            else
                EXPECT_EQ(text, c.text) << c.url;
        }
        // A failed start must leave neither a server nor a producer behind, and stop() must still
        // be callable afterwards.
        EXPECT_FALSE(session->server()) << c.url;
        EXPECT_FALSE(session->producer()) << c.url;
        session->stop();
    }
    // After every row has run, the Demuxer's refusedNestedOpens counter is expected to still be 0.
    EXPECT_EQ(brisen::Demuxer::refusedNestedOpens(), 0);
}

TEST(HLSRemuxSession, StartsOnceStopsTwiceAndGivesNothingAfterStop)
{
    SessionRoot root;
    auto session = makeSession(mediaFixture("h264-aac.mkv").string(), root);
    // Diagnostics are readable before start and report zeros.
    EXPECT_EQ(session->diagnosticStats().segmentCacheCount, 0);
    EXPECT_EQ(session->diagnosticStats().lastAVGapMs, 0.0);
    const std::string url = session->start();
    const auto server = session->server();
    try {
        // A second start throws alreadyStarted and leaves the first start's server in place, as
        // the next check confirms.
        session->start();
        ADD_FAILURE() << "second start";
    } catch (const brisen::HLSRemuxSessionError& e) {
        EXPECT_EQ(e.kind(), brisen::HLSRemuxSessionError::Kind::alreadyStarted);
        EXPECT_STREQ(e.what(), "HLSRemuxSession: session already started");
    }
    EXPECT_EQ(session->server(), server);
    EXPECT_EQ(session->mediaPlaylistURL(), server->mediaPlaylistURL());
    // For a file source the scrub thumbnail source is empty and the live segment count is 0.
    EXPECT_FALSE(session->liveScrubThumbnailSource(1.0)); // VOD: never
    EXPECT_EQ(session->liveSegmentCount(), 0);

    const auto epoch = session->sessionEpoch();
    session->stop();
    session->stop();
    // Two stops raise the epoch by 2, so each stop() advances it, even one on an already stopped
    // session.
    EXPECT_EQ(session->sessionEpoch(), epoch + 2);
    EXPECT_FALSE(session->mediaPlaylistURL());
    EXPECT_TRUE(session->segmentPlan().empty());
    const auto stats = session->diagnosticStats();
    EXPECT_EQ(stats.segmentCacheCount, 0);
    EXPECT_EQ(stats.producerPacketsWritten, 0);
    EXPECT_EQ(stats.serverRequestCount, 0);
    // The segment folder is removed asynchronously, so it is polled for up to 10 s.
    EXPECT_TRUE(eventually([&] { return root.folderCount() == 0; }, 10s));

    // A session stopped before it started does not start.
    auto never = makeSession(mediaFixture("h264-aac.mkv").string(), root);
    // stop() before start() makes any later start() throw and leaves no server.
    never->stop();
    EXPECT_THROW(never->start(), brisen::HLSRemuxSessionError);
    EXPECT_FALSE(never->server());
}

TEST(HLSRemuxSession, AnchorsTheFirstProducerAtTheResumePosition)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    auto session = makeSession(mediaFixture("h264-aac-10s.mp4").string(), root);
    // This must be set before start(). In this 10 s file, 8.5 s falls in the last planned segment,
    // so the expected anchor index is plan.size() - 1.
    session->initialStartSeconds = 8.5;
    session->start();
    const auto plan = session->segmentPlan();
    const int expected = int(plan.size()) - 1;
    ASSERT_TRUE(session->producer());
    EXPECT_EQ(session->producer()->baseIndex(), expected);
    EXPECT_EQ(log.matching("[HLSRemuxSession] initial producer anchored at idx=" + std::to_string(expected) +
                           " (startPosition=8.500s)")
                  .size(),
              1u);
    // The producer fills the cache on its own thread, so the anchored segment is awaited before it
    // is read.
    ASSERT_TRUE(eventually([&] { return session->cache()->peek(expected).has_value(); }, 20s));
    // The init segment fetched over HTTP, followed by the cached segment, forms a file ffprobe can
    // read. Its first video pts should match the planned start within 50 ms.
    const HttpResult init = httpGet(session->server()->port(), "/init.mp4");
    const fs::path joined = root.path() / "resume.mp4";
    std::ofstream(joined, std::ios::binary) << init.body << *session->cache()->peek(expected);
    const auto pts = firstVideoPts(joined);
    ASSERT_TRUE(pts);
    EXPECT_NEAR(*pts, plan[size_t(expected)].startSeconds, 0.05);
    session->stop();
}

// The process waits for what its stopped sessions still tear down before it ends: once the wait
// returns, every teardown is over, with its server closed and its segment folder gone.
TEST(HLSRemuxSession, TheTeardownsOfStoppedSessionsCanBeAwaited)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    std::vector<uint16_t> ports;
    // Each session waits for at least one cached segment before stop(), so its teardown has a
    // folder and a server to dispose of.
    for (const char* fixture : {"h264-aac-10s.mp4", "h264-aac.mkv"}) {
        auto session = makeSession(mediaFixture(fixture).string(), root);
        session->start();
        ports.push_back(session->server()->port());
        EXPECT_TRUE(eventually([&] { return session->cache()->count() >= 1; }, 10s)) << fixture;
        session->stop();
    }
    // awaitTeardowns returns true when every pending teardown has finished within the limit. After
    // it returns, no teardown thread, segment folder or listening port may remain.
    EXPECT_TRUE(HLSRemuxSession::awaitTeardowns(20s));
    EXPECT_EQ(threadsNamed("sess.teardown"), 0);
    EXPECT_EQ(root.folderCount(), 0);
    for (const uint16_t port : ports) EXPECT_FALSE(portAcceptsConnections(port)) << port;
    // With nothing pending, even a zero wait succeeds.
    EXPECT_TRUE(HLSRemuxSession::awaitTeardowns(0ms)); // none left to wait for
}
