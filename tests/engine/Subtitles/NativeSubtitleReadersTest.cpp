// The native subtitle readers over real files and loopback HTTP: both modes, the window, the
// lazy start around a session restart, cancel and the failures that must leave stores unfinished.
#include "engine/Subtitles/NativeSubtitleReaders.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

using namespace brisen;
using namespace std::chrono_literals;
using vezl::test::EngineLogCapture;
using vezl::test::HttpAnswer;
using vezl::test::TestHttpServer;
using vezl::test::waitUntil;

namespace {

// Stream 2 "ara" and stream 3 "eng": cue n from 2n + 0.5 s to 2n + 1.5 s.
const char* const kTwoLanguages = "arabic-english-subs-12s.mkv";

struct ReaderHost final : NativeSubtitleReaderHost {
    SubtitleSourceState source;
    double playhead = 0;
    std::vector<std::optional<int64_t>> rows{2, 3};
    bool restarting = false;
    int availableSets = 0;

    SubtitleSourceState subtitleSource() const override { return source; }
    double sourceTime() const override { return playhead; }
    std::vector<std::optional<int64_t>> nativeSubtitleRowStreams() const override { return rows; }
    bool nativeSessionRestarting() const override { return restarting; }
    void setNativeSubtitleRenditionAvailable(bool available) override { availableSets += available ? 1 : 0; }
};

NativeSubtitleReaders::Stores twoStores()
{
    return {std::make_shared<NativeSubtitleCueStore>(), std::make_shared<NativeSubtitleCueStore>()};
}

std::vector<std::string> texts(const NativeSubtitleCueStore& store)
{
    std::vector<std::string> out;
    for (const auto& cue : store.cuesInWindow(0, 1e9)) out.push_back(cue.text);
    return out;
}

bool runEnded(const NativeSubtitleReaders& readers)
{
    return readers.lastRunFinished().wait_for(0s) == std::future_status::ready;
}

NativeSubtitleReaderTimings quick()
{
    NativeSubtitleReaderTimings t;
    t.parkedRecheck = 20ms;
    t.restartSettlePoll = 20ms;
    return t;
}

// An HTTP reader that gives up on a lost source within a second.
Demuxer::NetworkSettings impatient()
{
    Demuxer::NetworkSettings n;
    n.readerTimings.backoffUnit = 10ms;
    n.readerTimings.backoffCap = 40ms;
    n.readerTimings.stallWait = 500ms;
    n.readerTimings.openWait = 2000ms;
    return n;
}

} // namespace

TEST(NativeSubtitleReaders, ReadToTheEndFillsEveryRowsStoreAndFinishesIt)
{
    EngineLogCapture log;
    ReaderHost host;
    // Reading to the end starts from the time passed to start, so this playhead must not move the
    // start.
    host.playhead = 7; // ignored when reading to the end
    auto readers = NativeSubtitleReaders::make(host, quick());
    const auto stores = twoStores();
    // The `true` argument asks for a run to the end, which `runToEOF` then reports; 0.0 is the
    // start time.
    readers->start(vezl::test::mediaFixture(kTwoLanguages).string(), stores, true, 0.0);
    EXPECT_TRUE(readers->hasRun());
    EXPECT_TRUE(readers->runToEOF());
    // The run's future and the demuxer pointer are both checked, so the run must have ended and
    // let go of its demuxer.
    ASSERT_TRUE(waitUntil([&] { return runEnded(*readers) && !readers->demuxer(); }));

    // Six cues per stream (n = 0 to 5 in 12 s), and store i holds the cues of row i's stream.
    EXPECT_EQ(texts(*stores[0]), (std::vector<std::string>{"سطر 0", "سطر 1", "سطر 2", "سطر 3", "سطر 4", "سطر 5"}));
    EXPECT_EQ(texts(*stores[1]),
              (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3", "line 4", "line 5"}));
    const auto cues = stores[1]->cuesInWindow(0, 1e9);
    // Source times: the container starts a few milliseconds in.
    EXPECT_NEAR(cues[3].start, 6.5, 0.05);
    EXPECT_NEAR(cues[3].end, 7.5, 0.05);
    EXPECT_TRUE(stores[0]->isFinished());
    EXPECT_TRUE(stores[1]->isFinished());
    // The host counts only calls made with true, so only "at least once" can be checked.
    EXPECT_GE(host.availableSets, 1);
    EXPECT_EQ(readers->coverageStart(), 0.0);
    // At a start of 0 there is no pre-roll: startAt, effectiveStart and seekTo are all 0, and
    // streams are listed in row order.
    EXPECT_TRUE(log.has("[BrisenEngine] native subtitle readers started: streams=[2, 3] startAt=0.00s "
                        "effectiveStart=0.00s seekTo=0.00s"));
    // 12 total cues are the six of each of the two stores.
    EXPECT_TRUE(log.has("[BrisenEngine] native subtitle readers exited (cancelled=false) totalCues=12 "
                        "readToEOF=true"));
}

TEST(NativeSubtitleReaders, RowsWithoutAUsableTextStreamAreSkipped)
{
    // `filled` lists store indices that must hold all six cues; `finished` gives the expected
    // state of each store by index.
    struct Case {
        const char* name;
        std::vector<std::optional<int64_t>> rows;
        size_t storeCount;
        bool runs;
        std::vector<size_t> filled;      // stores that get cues
        std::vector<bool> finished;      // per store
        std::vector<std::string> logged; // decoder failures
    };
    // Rows that are all nullopt, or rows with no stores to fill, must not start a run. Stream 0
    // (video) and 9 (absent) log a decoder failure, yet both stores still finish. A negative index
    // logs nothing and leaves its store unfinished.
    const std::vector<Case> cases{
        {"sidecar rows only", {std::nullopt, std::nullopt}, 2, false, {}, {}, {}},
        {"rows beyond the stores", {2, 3}, 0, false, {}, {}, {}},
        // A row whose decoder failed still had its source read to the end.
        {"the video stream", {0, 3}, 2, true, {1}, {true, true}, {"stream=0"}},
        {"a stream that does not exist", {9, 2}, 2, true, {1}, {true, true}, {"stream=9"}},
        {"a negative index", {-1, 3}, 2, true, {1}, {false, true}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLogCapture log;
        ReaderHost host;
        host.rows = c.rows;
        auto readers = NativeSubtitleReaders::make(host, quick());
        auto stores = twoStores();
        // The resize to 0 gives the "rows beyond the stores" case rows with streams but nothing to
        // fill.
        stores.resize(c.storeCount);
        readers->start(vezl::test::mediaFixture(kTwoLanguages).string(), stores, true, 0.0);
        EXPECT_EQ(readers->hasRun(), c.runs);
        // A case that never started has no run future to wait on.
        if (!c.runs) continue;
        ASSERT_TRUE(waitUntil([&] { return runEnded(*readers); }));
        for (size_t i = 0; i < stores.size(); ++i) {
            const bool filled = std::find(c.filled.begin(), c.filled.end(), i) != c.filled.end();
            EXPECT_EQ(stores[i]->cueCount(), filled ? 6u : 0u) << i;
            EXPECT_EQ(stores[i]->isFinished(), c.finished[i]) << i;
        }
        for (const auto& s : c.logged)
            EXPECT_TRUE(log.has("[BrisenEngine] native subtitle decoder open failed for " + s));
    }
}

TEST(NativeSubtitleReaders, WindowedRunParksAheadOfThePlayheadAndFollowsIt)
{
    EngineLogCapture log;
    ReaderHost host;
    host.playhead = 3.0;
    auto timings = quick();
    // A 2 s window makes the run stop reading once it is 2 s past the playhead.
    timings.windowSeconds = 2.0;
    auto readers = NativeSubtitleReaders::make(host, timings);
    const auto stores = twoStores();
    // `false` selects a windowed run, and with no start time given the start comes from the host
    // playhead, as startAt=3.00s shows.
    readers->start(vezl::test::mediaFixture(kTwoLanguages).string(), stores, false);

    // From the playhead (3 s) less the pre-roll (the seek lands on the cluster before 1 s), parked
    // at the first cue past 3 + 2 s.
    ASSERT_TRUE(waitUntil([&] { return !log.matching("[BrisenEngine] native subtitle readers parked: ").empty(); }));
    EXPECT_TRUE(log.has("[BrisenEngine] native subtitle readers started: streams=[2, 3] startAt=3.00s "
                        "effectiveStart=3.00s seekTo=1.00s"));
    // Coverage starts at the seek target (1 s), not at the playhead.
    EXPECT_EQ(readers->coverageStart(), 1.0);
    // The run is given time, so any reading past the park point would show up in the checks below.
    vezl::test::spinFor(100ms);
    const auto parked = stores[1]->cuesInWindow(0, 1e9);
    ASSERT_FALSE(parked.empty());
    EXPECT_EQ(texts(*stores[1]).front(), parked.front().text);
    // Nothing read past the packet that parked the run (cue 3, 6.5 s).
    for (const auto& store : stores) EXPECT_LT(store->coverageEndSeconds(), 8.0);
    EXPECT_NE(texts(*stores[1]), (std::vector<std::string>{}));
    // The park happens at the first packet past 3 + 2 = 5 s, which is cue 3 at 6.5 s.
    EXPECT_TRUE(log.has("[BrisenEngine] native subtitle readers parked: demuxPos=6.5s playhead=3.0s"));

    // With the playhead at 10 s the window reaches 12 s, the end of the film, so the parked run
    // resumes and reads on to the end.
    host.playhead = 10.0;
    ASSERT_TRUE(waitUntil([&] { return runEnded(*readers); }));
    EXPECT_EQ(texts(*stores[1]).back(), "line 5");
    EXPECT_EQ(stores[1]->cueCount(), 6u - std::stoul(parked.front().text.substr(5)));
    EXPECT_FALSE(stores[1]->isFinished()); // a window never finishes a store
    // Resuming must not park a second time.
    EXPECT_EQ(log.matching("[BrisenEngine] native subtitle readers parked: ").size(), 1u);
    EXPECT_EQ(log.matching("[BrisenEngine] native subtitle readers exited (cancelled=false)").size(), 1u);
}

TEST(NativeSubtitleReaders, CancelStopsAParkedRunAndKeepsWhatWasRead)
{
    ReaderHost host;
    auto timings = quick();
    // A 1 s window parks the run early, after only a few cues.
    timings.windowSeconds = 1.0;
    auto readers = NativeSubtitleReaders::make(host, timings);
    const auto stores = twoStores();
    readers->start(vezl::test::mediaFixture(kTwoLanguages).string(), stores, false, 0.0);
    // Both a cue and a live demuxer are awaited, so the cancel hits a run that is still in
    // progress.
    ASSERT_TRUE(waitUntil([&] { return stores[0]->cueCount() > 0 && readers->demuxer(); }));
    readers->cancel();
    // Cancel clears hasRun, coverageStart and the demuxer at once, even though the run itself ends
    // asynchronously.
    EXPECT_FALSE(readers->hasRun());
    EXPECT_FALSE(readers->coverageStart());
    EXPECT_FALSE(readers->demuxer());
    ASSERT_TRUE(waitUntil([&] { return runEnded(*readers); }));
    EXPECT_GT(stores[0]->cueCount(), 0u);
    // Between one and five cues shows the run was cut short, and what it read is kept.
    EXPECT_LT(stores[0]->cueCount(), 6u);
    EXPECT_FALSE(stores[0]->isFinished());
}

TEST(NativeSubtitleReaders, CancelWakesAnOpenBlockedOnTheNetwork)
{
    EngineLogCapture log;
    TestHttpServer server;
    auto gate = std::make_shared<vezl::test::HttpGate>();
    // The server holds back the response head until the gate opens, so the demuxer's open blocks
    // on the network.
    server.serve("/film.mkv", HttpAnswer::fromFile(vezl::test::mediaFixture(kTwoLanguages)).stallBeforeHead(gate));
    ReaderHost host;
    auto readers = NativeSubtitleReaders::make(host, quick());
    const auto stores = twoStores();
    readers->start(server.url("/film.mkv"), stores, true, 0.0);
    ASSERT_TRUE(server.waitForRequests("/film.mkv", 1));
    // The demuxer is already published while its open is still blocked.
    ASSERT_TRUE(waitUntil([&] { return readers->demuxer() != nullptr; }));
    const auto before = std::chrono::steady_clock::now();
    readers->cancel();
    ASSERT_TRUE(waitUntil([&] { return runEnded(*readers); }, 5s));
    // Cancel must end the blocked run well before the server would ever answer.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    // The gate opens only after the run has ended, so the server's answer cannot be what ended it.
    gate->open();
    EXPECT_FALSE(stores[0]->isFinished());
    EXPECT_EQ(stores[0]->cueCount(), 0u);
}

TEST(NativeSubtitleReaders, SourcesThatCannotBeReadFailWithAClearLineAndFinishNothing)
{
    TestHttpServer server;
    server.serve("/missing.mkv", HttpAnswer::status(404));
    // 300000 random bytes are served under a Matroska content type, so the failure comes from
    // parsing and not from HTTP.
    server.serve("/garbage.mkv", HttpAnswer::bytes(vezl::test::randomBytes(0, 300000), "video/x-matroska"));
    struct Case {
        const char* name;
        std::string url;
        std::string line; // the first line of the failure
    };
    const std::vector<Case> cases{
        {"a 404", server.url("/missing.mkv"), "[BrisenEngine] native subtitle readers open failed: "},
        {"garbage", server.url("/garbage.mkv"), "[BrisenEngine] native subtitle readers open failed: "},
        {"an unsupported scheme", "ftp://127.0.0.1/film.mkv", "[BrisenEngine] native subtitle readers open failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLogCapture log;
        ReaderHost host;
        auto readers = NativeSubtitleReaders::make(host, quick());
        const auto stores = twoStores();
        readers->start(c.url, stores, true, 0.0);
        // The timeout is generous because the HTTP reader may retry the 404 before it gives up.
        ASSERT_TRUE(waitUntil([&] { return runEnded(*readers) && !readers->demuxer(); }, 20s));
        const auto failed = log.matching(c.line);
        ASSERT_EQ(failed.size(), 1u);
        // A line longer than its prefix means a reason follows it.
        EXPECT_GT(failed[0].size(), c.line.size()) << "the error says why";
        EXPECT_FALSE(stores[0]->isFinished());
        // A failed open logs only the open failure and never the "exited" line.
        EXPECT_TRUE(log.matching("[BrisenEngine] native subtitle readers exited").empty());
    }
}

TEST(NativeSubtitleReaders, CustomSourceIsReadThroughAnIndependentReaderOnly)
{
    ReaderHost host;
    host.source.isCustomSource = true; // and no reader to copy
    auto readers = NativeSubtitleReaders::make(host, quick());
    readers->start(vezl::test::mediaFixture(kTwoLanguages).string(), twoStores(), true, 0.0);
    // A custom source gets no run at all, and hasRun is false right after start.
    EXPECT_FALSE(readers->hasRun());
}

TEST(NativeSubtitleReaders, LazyStartWaitsForARestartToSettle)
{
    EngineLogCapture log;
    ReaderHost host;
    host.playhead = 4.0;
    auto readers = NativeSubtitleReaders::make(host, quick());
    // Without Params there is nothing to read, so a lazy start does nothing.
    readers->startLazyWhenIdle(); // no parameters yet
    EXPECT_FALSE(readers->hasRun());

    const auto stores = twoStores();
    readers->setParams(NativeSubtitleReaders::Params{vezl::test::mediaFixture(kTwoLanguages).string(), stores});
    host.restarting = true;
    // While the session is restarting, the lazy start defers instead of starting.
    readers->startLazyWhenIdle();
    EXPECT_FALSE(readers->hasRun());
    EXPECT_TRUE(readers->isDeferring());
    // The pause spans several restartSettlePoll intervals (20 ms), to show the deferral holds for
    // as long as the restart lasts.
    vezl::test::spinFor(100ms);
    EXPECT_FALSE(readers->hasRun());

    host.restarting = false;
    // The next settle poll sees that the restart has ended and starts the run.
    ASSERT_TRUE(waitUntil([&] { return readers->hasRun(); }));
    EXPECT_TRUE(log.has("[BrisenEngine] deferred native subtitle readers starting (restart settled)"));
    // A lazy start reads a window, not to the end.
    EXPECT_FALSE(readers->runToEOF());
    ASSERT_TRUE(waitUntil([&] { return runEnded(*readers); }));
    // The start comes from the playhead (4 s), and the seek lands 2 s earlier, as 3 s gave 1 s in
    // the windowed test.
    EXPECT_TRUE(log.has("[BrisenEngine] native subtitle readers started: streams=[2, 3] startAt=4.00s "
                        "effectiveStart=4.00s seekTo=2.00s"));
    readers->startLazyWhenIdle(); // a run exists (ended or not): nothing new
    EXPECT_EQ(log.matching("[BrisenEngine] native subtitle readers started").size(), 1u);
}

TEST(NativeSubtitleReaders, LazyStartGivesUpWaitingAtTheDeadlineAndCancelEndsTheWait)
{
    EngineLogCapture log;
    ReaderHost host;
    host.restarting = true;
    auto timings = quick();
    // The session stays restarting throughout, so only this 150 ms deadline can end the wait.
    timings.restartSettleDeadline = 150ms;
    auto readers = NativeSubtitleReaders::make(host, timings);
    readers->setParams(NativeSubtitleReaders::Params{vezl::test::mediaFixture(kTwoLanguages).string(), twoStores()});
    readers->startLazyWhenIdle();
    ASSERT_TRUE(waitUntil([&] { return readers->hasRun(); }));

    readers->cancel();
    // The second instance would wait up to 10 s, far longer than this test runs.
    timings.restartSettleDeadline = 10s;
    auto patient = NativeSubtitleReaders::make(host, timings);
    // Params are copied from the first instance, so the second has something to start.
    patient->setParams(readers->params());
    patient->startLazyWhenIdle();
    // Cancelling while deferring must drop the deferral; after that, the restart ending and 150 ms
    // of polling must not start a run.
    patient->cancel();
    host.restarting = false;
    vezl::test::spinFor(150ms);
    EXPECT_FALSE(patient->hasRun());
    EXPECT_FALSE(patient->isDeferring());
}

TEST(NativeSubtitleReaders, ASourceLostMidwayLeavesTheStoresUnfinished)
{
    EngineLogCapture log;
    TestHttpServer server;
    const auto file = vezl::test::mediaFixture(kTwoLanguages);
    // The first answer breaks off halfway; every later request is refused.
    server.enqueue("/film.mkv", HttpAnswer::fromFile(file).cutAfter(std::filesystem::file_size(file) / 2));
    server.serve("/film.mkv", HttpAnswer::status(404));
    ReaderHost host;
    // The third argument holds network settings, so the lost source is given up on quickly.
    auto readers = NativeSubtitleReaders::make(host, quick(), impatient());
    const auto stores = twoStores();
    readers->start(server.url("/film.mkv"), stores, true, 0.0);
    ASSERT_TRUE(waitUntil([&] { return runEnded(*readers); }, 20s));
    // The first look at the middle of the film already meets the lost half.
    EXPECT_LT(stores[1]->cueCount(), 6u);
    EXPECT_FALSE(stores[0]->isFinished());
    EXPECT_FALSE(stores[1]->isFinished());
    // A read failure logs one "read failed" line and still logs the "exited" line, unlike an open
    // failure.
    EXPECT_EQ(log.matching("[BrisenEngine] native subtitle readers read failed: ").size(), 1u);
    EXPECT_EQ(log.matching("[BrisenEngine] native subtitle readers exited (cancelled=false)").size(), 1u);
}
