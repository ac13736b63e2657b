// Live sessions over an HTTP transport stream: a source that goes away is reopened with the
// back-off and keeps its segment numbering, stop() ends a reopen that hangs in its open, a
// reopen only ever opens http(s) or a local file, and a source that cannot be reopened by URL
// is handed back to the host.
#include "tests/engine/Video/Session/SessionRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;
using namespace vezl::test;

namespace {

// Builds the settings for a live session; with reopenable false the session cannot reopen its
// source by URL, and the last test expects it to ask the host for a reset instead.
brisen::HLSRemuxSession::Settings liveSettings(bool reopenable = true)
{
    brisen::HLSRemuxSession::Settings s;
    s.isLiveSession = true;
    s.sourceReopenableByURL = reopenable;
    return s;
}

// A live transport stream that can go away (404) or hang (no answer until released).
struct LiveSource {
    // In serving mode the fixture file is answered, gone answers 404 and bumps refused, and
    // hanging holds the answer before its head until the gate is opened.
    enum class Mode { serving, gone, hanging };
    LiveSource()
    {
        file = mediaFixture("h264-aac-10s.ts");
        hang = std::make_shared<HttpGate>();
        // The handler reads mode on every request, so a test changes the source's behaviour
        // mid-session just by storing a new mode.
        server.handle("/live.ts", [this](const HttpRequestRecord&) {
            switch (mode.load()) {
            case Mode::gone: ++refused; return HttpAnswer::status(404);
            case Mode::hanging: return HttpAnswer::fromFile(file).stallBeforeHead(hang);
            case Mode::serving: break;
            }
            return HttpAnswer::fromFile(file);
        });
    }
    // Opening the gate releases any request still stalled in hanging mode before the members are
    // destroyed.
    ~LiveSource() { hang->open(); }
    std::string url() const { return server.url("/live.ts"); }

    fs::path file;
    std::atomic<Mode> mode{Mode::serving};
    // Counts the 404 answers given while gone.
    std::atomic<int> refused{0};
    std::shared_ptr<HttpGate> hang;
    // Declared last, so it is destroyed first, before the members its handler reads.
    TestHttpServer server;
};

} // namespace

TEST(HLSRemuxSessionLive, ASourceThatGoesAwayIsReopenedAndKeepsItsNumbering)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    LiveSource source;
    auto session = makeSession(source.url(), root, liveSettings());
    std::vector<std::pair<double, double>> rebases;
    std::mutex rebaseMutex;
    // The mutex guards rebases between this callback and the reads at the end of the test.
    session->onPlaylistShiftRebased = [&](double shift, double seam) {
        std::lock_guard g(rebaseMutex);
        rebases.emplace_back(shift, seam);
    };
    session->start();
    // A live session starts with an empty segment plan; its segments are counted through
    // liveSegmentCount instead.
    EXPECT_EQ(session->segmentPlan().size(), 0u);
    // The first run reads the whole stream and ends; the source is gone for the first reopens.
    source.mode = LiveSource::Mode::gone;
    ASSERT_TRUE(eventually([&] { return !log.matching("[HLSRemuxSession] live pump exited (reason=").empty(); }, 20s));
    const int countAtExit = session->liveSegmentCount();
    ASSERT_GE(countAtExit, 1);
    // At least two failed attempts are required before the source serves again, so the success
    // cannot come on the first attempt.
    ASSERT_TRUE(eventually([&] { return log.matching("[HLSRemuxSession] live reopen attempt ").size() >= 2; }, 10s));
    source.mode = LiveSource::Mode::serving;

    ASSERT_TRUE(
        eventually([&] { return !log.matching("[HLSRemuxSession] live reopen succeeded on attempt ").empty(); }, 10s));
    const auto success = log.matching("[HLSRemuxSession] live reopen succeeded on attempt ")[0];
    const auto failures = log.matching("[HLSRemuxSession] live reopen attempt ");
    // With two failures logged, the success must read "attempt 3: continuing at segN", where N is
    // the count at exit, so the reopened run numbers on from the old one.
    EXPECT_NE(success.find("attempt " + std::to_string(failures.size() + 1) + ": continuing at seg" +
                           std::to_string(countAtExit) + " (outputEnd="),
              std::string::npos)
        << success;
    // Each failure line starts with its own ordinal out of six and an open failure, e.g. "attempt
    // 1/6 failed: ...".
    for (size_t i = 0; i < failures.size(); ++i)
        EXPECT_EQ(failures[i].rfind("[HLSRemuxSession] live reopen attempt " + std::to_string(i + 1) +
                                        "/6 failed: HLSRemuxSession: open failed (",
                                    0),
                  0u)
            << failures[i];

    // The reopened run continues the list after its last segment, marked discontinuous.
    ASSERT_TRUE(eventually([&] { return session->liveSegmentCount() > countAtExit; }, 20s));
    // The segment numbered countAtExit is the first one from the reopened run.
    const auto seam = session->provider()->segment(countAtExit);
    ASSERT_TRUE(seam);
    EXPECT_TRUE(seam->discontinuous);
    const auto before = session->provider()->segment(countAtExit - 1);
    // It starts where the previous segment ends, within 50 ms, so the timeline does not restart at
    // the seam.
    EXPECT_NEAR(seam->startSeconds, before->startSeconds + before->durationSeconds, 0.05);
    {
        std::lock_guard g(rebaseMutex);
        ASSERT_FALSE(rebases.empty());
        // The first rebase reports the seam at that segment's start, and the session's current
        // shift is the one from the last rebase.
        EXPECT_NEAR(rebases.front().second, seam->startSeconds, 0.05);
        EXPECT_EQ(session->playlistShiftSeconds(), rebases.back().first);
    }
    session->stop();
}

TEST(HLSRemuxSessionLive, TheBackOffDoublesUpToItsCapAndGivesUpAfterSixAttempts)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    LiveSource source;
    auto timings = quickTimings();
    timings.liveReopenFirstDelaySeconds = 0.1;
    timings.liveReopenBackoffBaseSeconds = 0.1;
    timings.liveReopenBackoffCapSeconds = 0.5;
    auto session = makeSession(source.url(), root, liveSettings(), timings);
    session->start();
    source.mode = LiveSource::Mode::gone;
    ASSERT_TRUE(eventually([&] { return !log.matching("[HLSRemuxSession] live pump exited").empty(); }, 20s));
    // The clock starts only once the exit is seen, so the measured wait can only fall short of the
    // real one.
    const auto exitedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        eventually([&] { return !log.matching("[HLSRemuxSession] live reopen FAILED after 6 attempts").empty(); }, 20s));
    // 0.1 first, then 0.2, 0.4, 0.5 (capped), 0.5, 0.5 between the six attempts.
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - exitedAt).count();
    // The bound adds five of the listed delays, 1.7 s, which is a lower bound the doubling and the
    // 0.5 s cap must still meet.
    EXPECT_GE(waited, 0.1 + 0.2 + 0.4 + 0.5 + 0.5);
    EXPECT_EQ(log.matching("[HLSRemuxSession] live reopen attempt ").size(), 6u);
    // Every failed attempt was answered with at least one 404.
    EXPECT_GE(source.refused.load(), 6);
    session->stop();
}

TEST(HLSRemuxSessionLive, StopEndsAReopenThatHangsInItsOpen)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    const int threadsBefore = sessionThreads();
    {
        LiveSource source;
        auto timings = quickTimings();
        timings.liveReopenFirstDelaySeconds = 0.5;
        auto session = makeSession(source.url(), root, liveSettings(), timings);
        session->start();
        ASSERT_TRUE(eventually([&] { return !log.matching("[HLSRemuxSession] live pump exited").empty(); }, 20s));
        // The first reopen waits 0.5 s, so switching now makes that attempt's open stall.
        source.mode = LiveSource::Mode::hanging; // before the first reopen attempt
        ASSERT_TRUE(eventually([&] { return threadsNamed("sess.reopen") == 1; }, 5s));
        // Sleeping past the 0.5 s delay puts the reopen inside its stalled open.
        std::this_thread::sleep_for(1s); // into the hanging open
        const auto began = std::chrono::steady_clock::now();
        session->stop();
        // Stop must return at once rather than wait for the open, whose gate stays closed until
        // LiveSource is destroyed.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 100ms);
        // The reopen thread must end even though its request is still stalled.
        EXPECT_TRUE(eventually([&] { return threadsNamed("sess.reopen") == 0; }, 3s));
        EXPECT_TRUE(log.matching("[HLSRemuxSession] live reopen succeeded").empty());
    }
    // Once everything is destroyed, the thread count is back to its baseline and the session's
    // folder is gone.
    EXPECT_TRUE(eventually([&] { return sessionThreads() <= threadsBefore; }, 10s));
    EXPECT_TRUE(eventually([&] { return root.folderCount() == 0; }, 10s));
}

TEST(HLSRemuxSessionLive, AReopenOpensOnlyHttpOrLocalFilesAndACustomSourceGoesBackToTheHost)
{
    struct Case {
        const char* name;
        std::string url;
        bool reopenable;
    };
    // Concat and pipe URLs are flagged reopenable but are neither http(s) nor a plain file, so
    // every reopen must fail at its open. The custom source has no URL and is not reopenable.
    const fs::path ts = mediaFixture("h264-aac-10s.ts");
    const std::vector<Case> cases{
        {"concat", "concat:" + ts.string() + "|" + ts.string(), true},
        {"pipe", "pipe:0", true},
        {"custom source", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLogCapture log;
        SessionSettle settle;
        SessionRoot root;
        auto settings = liveSettings(c.reopenable);
        // The first run reads from this demuxer, already opened on the fixture, whatever the
        // case's URL.
        settings.preopenedDemuxer = std::make_shared<brisen::Demuxer>();
        settings.preopenedDemuxer->open(ts.string(), {}, true);
        auto session = makeSession(c.url, root, settings);
        std::atomic<int> resets{0};
        session->onLiveSourceReset = [&] { ++resets; };
        session->start();
        if (c.reopenable) {
            ASSERT_TRUE(eventually(
                [&] { return !log.matching("[HLSRemuxSession] live reopen FAILED after 6 attempts").empty(); }, 20s));
            for (const auto& line : log.matching("[HLSRemuxSession] live reopen attempt "))
                EXPECT_NE(line.find("failed: HLSRemuxSession: open failed ("), std::string::npos) << line;
            // A source that is reopenable by URL is never handed back to the host.
            EXPECT_EQ(resets.load(), 0);
        } else {
            ASSERT_TRUE(eventually([&] { return resets.load() == 1; }, 20s));
            EXPECT_EQ(log.matching("[HLSRemuxSession] live custom-source pump exited (reason=eof); URL reopen not "
                                   "possible, requesting host retune")
                          .size(),
                      1u);
        }
        // No nested open was refused in any case.
        EXPECT_EQ(brisen::Demuxer::refusedNestedOpens(), 0);
        session->stop();
    }
}
