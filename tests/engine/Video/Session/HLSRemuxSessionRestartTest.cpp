// Producer restarts of a running session: a far request served with the right segment, requests
// that arrive together folded into one restart, a wedged reader cut off by a fresh demuxer, and
// stop() while a restart waits on a wedged producer.
#include "tests/engine/Video/Session/SessionRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace std::chrono_literals;
using namespace vezl::test;

namespace {

struct SeekEvent {
    bool repositioning;
    std::optional<double> start;
    bool operator==(const SeekEvent&) const = default;
};

// Records the seek-state notifications; `onFirst` runs inside the first (true) one, while the
// restart it announces is in flight.
struct SeekRecorder {
    std::mutex mutex;
    std::vector<SeekEvent> events;
    std::function<void()> onFirst;

    void attach(brisen::HLSRemuxSession& session)
    {
        session.onSeekStateChanged = [this](bool r, std::optional<double> s) {
            std::function<void()> first;
            {
                std::lock_guard g(mutex);
                events.push_back({r, s});
                if (r && events.size() == 1) first = onFirst;
            }
            if (first) first();
        };
    }
    std::vector<SeekEvent> get()
    {
        std::lock_guard g(mutex);
        return events;
    }
};

size_t count(const EngineLogCapture& log, const std::string& prefix) { return log.matching(prefix).size(); }

} // namespace

TEST(HLSRemuxSessionRestart, AFarRequestIsServedWithTheSegmentOfThePlan)
{
    SessionRoot root;
    auto session = makeSession(mediaFixture("h264-aac-10s.mp4").string(), root);
    session->start();
    const auto plan = session->segmentPlan();
    ASSERT_GE(plan.size(), 3u);
    const int far = int(plan.size()) - 1;
    const uint16_t port = session->server()->port();

    const HttpResult init = httpGet(port, "/init.mp4");
    const HttpResult segment = httpGet(port, "/seg" + std::to_string(far) + ".mp4");
    ASSERT_EQ(init.status, 200);
    ASSERT_EQ(segment.status, 200);
    const fs::path joined = root.path() / "far.mp4";
    std::ofstream(joined, std::ios::binary) << init.body << segment.body;
    const auto pts = firstVideoPts(joined);
    ASSERT_TRUE(pts);
    EXPECT_NEAR(*pts, plan[size_t(far)].startSeconds, 0.05);
    // The request moved the producer: its run starts at the far segment (or it already got there).
    EXPECT_TRUE(eventually([&] { return session->producer() != nullptr; }, 10s));
    session->stop();
}

TEST(HLSRemuxSessionRestart, RequestsDuringARestartFoldIntoOneAtTheLatestTarget)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, bool>> during; // (index, authoritative) while the first runs
        int first;
        std::optional<int> followUp; // the one further restart, if any
    };
    const std::vector<Case> cases{
        {"latest player request wins", {{1, false}, {2, false}, {1, false}}, 0, 1},
        {"authoritative target kept over a player request", {{1, true}, {2, false}}, 0, 1},
        {"pending equal to the running one is dropped", {{2, false}}, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLogCapture log;
        SessionSettle settle;
        SessionRoot root;
        auto session = makeSession(mediaFixture("h264-aac-10s.mp4").string(), root);
        SeekRecorder seeks;
        seeks.attach(*session);
        seeks.onFirst = [&] {
            for (auto [index, authoritative] : c.during) session->requestRestart(index, authoritative);
        };
        session->start();
        const auto plan = session->segmentPlan();
        ASSERT_EQ(plan.size(), 3u);

        session->requestRestart(c.first, false);
        EXPECT_FALSE(session->restartInFlight());
        std::vector<SeekEvent> expected{{true, plan[size_t(c.first)].startSeconds}};
        if (c.followUp) expected.push_back({true, plan[size_t(*c.followUp)].startSeconds});
        expected.push_back({false, std::nullopt});
        EXPECT_EQ(seeks.get(), expected);
        EXPECT_EQ(count(log, "[HLSRemuxSession] restart at idx="), c.during.size());
        EXPECT_EQ(count(log, "[HLSRemuxSession] producer restarted at idx="), c.followUp ? 2u : 1u);
        if (c.followUp) {
            EXPECT_EQ(count(log,
                            "[HLSRemuxSession] coalesced restart advancing to settled target idx=" +
                                std::to_string(*c.followUp)),
                      1u);
        }
        ASSERT_TRUE(session->producer());
        EXPECT_EQ(session->producer()->baseIndex(), c.followUp.value_or(c.first));
        session->stop();
    }
}

TEST(HLSRemuxSessionRestart, AnIndexOutsideThePlanOnlyAnnouncesItself)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    auto session = makeSession(mediaFixture("h264-aac-10s.mp4").string(), root);
    SeekRecorder seeks;
    seeks.attach(*session);
    session->start();
    const auto producer = session->producer();
    const int count = int(session->segmentPlan().size());
    for (int index : {-1, count}) session->requestRestart(index, false);
    EXPECT_EQ(seeks.get(),
              (std::vector<SeekEvent>{
                  {true, std::nullopt}, {false, std::nullopt}, {true, std::nullopt}, {false, std::nullopt}}));
    EXPECT_EQ(session->producer(), producer);
    EXPECT_TRUE(log.matching("[HLSRemuxSession] producer restarted").empty());
    session->stop();
}

namespace {

// An HTTP source whose answers from the first quarter stall until the gate opens, while armed: a
// connection (an open-ended range) three quarters into the file, a block request (a bounded range)
// half way in. The open's connection stalls, and moves on past that point; the first run's reads
// from the start get half way through the file and wedge there, short of what the connection
// brought. Answers given once disarmed flow.
struct WedgingSource {
    explicit WedgingSource(const fs::path& file)
    {
        gate = std::make_shared<HttpGate>();
        blockGate = std::make_shared<HttpGate>();
        server.handle("/movie.ts", [this, file](const HttpRequestRecord& request) {
            auto answer = HttpAnswer::fromFile(file);
            const uint64_t size = fs::file_size(file);
            const auto range = request.range();
            const uint64_t first = range ? range->first.value_or(0) : 0;
            const bool block = range && range->last;
            const uint64_t stallAt = block ? size / 2 : size * 3 / 4;
            if (armed && first < size / 4) answer.stallAfter(stallAt - first, block ? blockGate : gate);
            return answer;
        });
    }
    ~WedgingSource()
    {
        gate->open();
        blockGate->open();
    }
    TestHttpServer server;
    std::shared_ptr<HttpGate> gate;
    std::shared_ptr<HttpGate> blockGate; // the block answers the first run reads from
    std::atomic<bool> armed{true};
};

// The producer's pump is wedged in a read: the block answer it reads from has reached its stall,
// and the pump thread has been asleep ever since, through several looks (a pump that still had
// bytes to work through would be running, and would see a stop request between packets).
bool pumpWedged(const WedgingSource& source)
{
    if (source.blockGate->waiting() == 0) return false;
    for (int look = 0; look < 5; ++look) {
        if (threadStates("hls.pump") != "S") return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Stream analysis that stays well before the stall.
brisen::HLSRemuxSession::Settings smallProbe()
{
    brisen::HLSRemuxSession::Settings s;
    s.probesize = 100'000;
    s.maxAnalyzeDuration = 1'000'000;
    return s;
}

// A stalled connection is given up after three seconds (the open's reads near the end wait on it),
// longer than the restart's stop wait.
brisen::ReaderTimings detouringReader()
{
    brisen::ReaderTimings t;
    t.stallWait = std::chrono::milliseconds(3000);
    return t;
}

} // namespace

TEST(HLSRemuxSessionRestart, AProducerWedgedInAReadIsCutOffByAFreshDemuxer)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    const fs::path file = mediaFixture("h264-aac-10s.ts");
    WedgingSource source(file);
    auto session = makeSession(source.server.url("/movie.ts"), root, smallProbe(), quickTimings(), detouringReader());
    session->start();
    const auto plan = session->segmentPlan();
    // The run stops producing where the body stalls.
    ASSERT_TRUE(eventually([&] { return session->cache()->count() >= 1; }, 20s));
    std::this_thread::sleep_for(500ms); // on to the stall, well inside the reader's patience
    const auto wedgedDemuxer = session->demuxer();
    source.armed = false;

    const auto began = std::chrono::steady_clock::now();
    session->requestRestart(int(plan.size()) - 1, true);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_LT(took, 1.0 + 8.0); // the stop wait plus a reopen on loopback

    EXPECT_EQ(count(log, "[HLSRemuxSession] restart at idx=2: old producer wedged in a read past 5s; aborted it"), 1u);
    const auto done = log.matching("[HLSRemuxSession] producer restarted at idx=2");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].find(" reopen="), std::string::npos) << done[0];
    EXPECT_NE(session->demuxer(), wedgedDemuxer);
    // The new run delivers the far segment from the fresh demuxer.
    EXPECT_TRUE(eventually([&] { return session->cache()->peek(int(plan.size()) - 1).has_value(); }, 20s));
    session->stop();
}

TEST(HLSRemuxSessionRestart, StopDuringARestartOnAWedgedProducerReturnsPromptly)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    const int threadsBefore = sessionThreads();
    {
        const fs::path file = mediaFixture("h264-aac-10s.ts");
        WedgingSource source(file);
        auto timings = quickTimings();
        timings.restartStopWaitSeconds = 30; // only stop() can end the wait early
        auto session = makeSession(source.server.url("/movie.ts"), root, smallProbe(), timings, detouringReader());
        session->start();
        ASSERT_TRUE(eventually([&] { return session->cache()->count() >= 1; }, 20s));
        // A producer that still works through bytes would end at the restart's stop request.
        ASSERT_TRUE(eventually([&] { return pumpWedged(source); }, 20s));

        std::atomic<bool> returned{false};
        std::thread restart([&] {
            session->requestRestart(2, true);
            returned = true;
        });
        ASSERT_TRUE(eventually([&] { return session->restartInFlight(); }, 5s));
        std::this_thread::sleep_for(200ms); // inside the stop wait
        const auto began = std::chrono::steady_clock::now();
        session->stop();
        EXPECT_LT(std::chrono::steady_clock::now() - began, 100ms); // stop() itself never waits
        EXPECT_TRUE(eventually([&] { return returned.load(); }, 5s));
        restart.join();
        EXPECT_EQ(count(log, "[HLSRemuxSession] restart at idx=2: superseded by stop(), unwinding"), 1u);
        EXPECT_EQ(session->producer(), nullptr);
        EXPECT_TRUE(log.matching("[HLSRemuxSession] producer restarted").empty());
    }
    EXPECT_TRUE(eventually([&] { return sessionThreads() <= threadsBefore; }, 10s));
    EXPECT_TRUE(eventually([&] { return root.folderCount() == 0; }, 10s));
}
