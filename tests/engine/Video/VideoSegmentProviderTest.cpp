// VideoSegmentProvider: the live window, the serve decisions with their restarts, the live
// waits and the subtitle renditions, over a real SegmentCache and a recording session.
#include "engine/Video/Muxing/SegmentCache.h"
#include "engine/Video/Producer/VideoSegmentProvider.h"
#include "tests/support/EngineLogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using brisen::Segment;
using brisen::SegmentCache;
using brisen::VideoSegmentProvider;

namespace {

fs::path freshRoot()
{
    static std::atomic<int> counter{0};
    const char* tmp = std::getenv("VEZL_TEST_TMP");
    const fs::path base = tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path();
    auto folder = base / ("provider-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(folder);
    return folder / "brisen-segments";
}

void store(SegmentCache& cache, std::int64_t index)
{
    const auto staging = cache.sessionDir() / ("staging-" + std::to_string(index));
    std::ofstream(staging, std::ios::binary) << "segment " << index;
    cache.adopt(index, staging, 10);
}

std::vector<Segment> plan(int count, double duration = 4.0)
{
    std::vector<Segment> out;
    for (int i = 0; i < count; ++i) out.push_back({0, 0, i * duration, duration, false});
    return out;
}

// A session whose restarts are recorded; a restart may store the asked segment at once.
struct RecordingSession {
    std::mutex mutex;
    std::vector<std::int64_t> restarts;
    std::optional<std::int64_t> base;
    SegmentCache* storeOnRestart = nullptr;
    std::atomic<bool> ended{false}; // no producer runs

    VideoSegmentProvider::Session make(std::int64_t initial)
    {
        VideoSegmentProvider::Session s;
        s.initialRestartIndex = initial;
        s.restartHandler = [this](std::int64_t i) {
            std::lock_guard guard(mutex);
            restarts.push_back(i);
            base = i;
            if (storeOnRestart) store(*storeOnRestart, i);
        };
        s.restartActivity = [] { return false; };
        s.activeProducerBase = [this] {
            std::lock_guard guard(mutex);
            return base;
        };
        s.producerEnded = [this] { return ended.load(); };
        return s;
    }
    std::vector<std::int64_t> taken()
    {
        std::lock_guard guard(mutex);
        return restarts;
    }
};

// Waits in these tests are the system player's, a hundredth as long.
const auto kTimings = VideoSegmentProvider::Timings{}.scaled(0.01);

struct Rig {
    explicit Rig(std::vector<Segment> segments, bool live = false, std::int64_t initial = 0, bool withSession = true,
                 VideoSegmentProvider::Timings timings = kTimings)
    {
        cache = std::make_shared<SegmentCache>(6, 20, 0, freshRoot());
        brisen::HLSSegmentProvider::Attributes a;
        a.isLive = live;
        provider = std::make_shared<VideoSegmentProvider>(
            cache, std::move(segments), a, withSession ? session.make(initial) : VideoSegmentProvider::Session{},
            VideoSegmentProvider::Subtitles{}, timings);
    }
    ~Rig() { cache->close(); }
    RecordingSession session;
    std::shared_ptr<SegmentCache> cache;
    std::shared_ptr<VideoSegmentProvider> provider;
};

double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(VideoSegmentProvider, LiveWindowSizeAndPlaylistTimeLookups)
{
    const std::tuple<double, std::optional<double>, std::int64_t> windows[] = {
        {4.0, std::nullopt, 15}, {4.0, 20.0, 8}, {4.0, 300.0, 75}, {0.1, std::nullopt, 120}};
    for (const auto& [target, dvr, count] : windows)
        EXPECT_EQ((brisen::LiveWindowSizing{target, dvr}.windowSegmentCount()), count);

    Rig rig(plan(3));
    const std::pair<double, std::int64_t> times[] = {{0, 0}, {3.99, 0}, {4.0, 1}, {100, 2}, {-1, 0}};
    for (const auto& [t, index] : times) EXPECT_EQ(rig.provider->segmentIndexForPlaylistTime(t), index) << t;
    Rig empty({});
    EXPECT_EQ(empty.provider->segmentIndexForPlaylistTime(5), 0);
    EXPECT_FALSE(rig.provider->segment(-1));
    EXPECT_FALSE(rig.provider->segment(3));
}

TEST(VideoSegmentProvider, LiveListGrowsInOrderAndItsWindowSlidesAtPlaylistBuilds)
{
    vezl::test::EngineLogCapture log;
    Rig rig({}, true, 0, false);
    auto& p = *rig.provider;
    for (int i = 0; i < 3; ++i) p.appendLiveSegment(i, i * 4.0, 4.0, false);
    p.appendLiveSegment(5, 20, 4, false);
    p.appendLiveSegment(2, 8, 4, false);
    EXPECT_EQ(p.segmentCount(), 3);
    EXPECT_EQ(log.matching("[HLSRemuxSession] live segment append out of order: got index=").size(), 2u);

    for (int i = 3; i < 20; ++i) {
        p.appendLiveSegment(i, i * 4.0, 4.0, i == 1 || i == 3 || i == 7);
        store(*rig.cache, i);
    }
    store(*rig.cache, 0);
    auto build = p.notePlaylistBuild();
    EXPECT_EQ(build.visibleCount, 20);
    EXPECT_EQ(build.firstVisible, 5);
    EXPECT_EQ(build.discontinuitySequence, 1); // segment 3 left the window (1 was appended without the flag)
    EXPECT_FALSE(build.endlistAdded);
    const auto again = p.notePlaylistBuild();
    EXPECT_EQ(again.refreshCounter, build.refreshCounter + 1);
    EXPECT_EQ(again.firstVisible, 5);
    for (int i = 0; i < 200 && rig.cache->storedRange().lowest < 5; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(rig.cache->storedRange().lowest, 5); // evicted off the playlist's thread

    // Below the window: nothing at once, never a restart.
    EXPECT_EQ(p.serveSegment(4), std::nullopt);
    EXPECT_FALSE(log.matching("[HLSRemuxSession] seg4: below live window (firstVisible=5), fast 404").empty());
}

TEST(VideoSegmentProvider, ABackwardJumpToAMissingSegmentRestartsAtOnce)
{
    vezl::test::EngineLogCapture log;
    Rig rig(plan(100));
    store(*rig.cache, 47 + 1);
    rig.provider->mediaSegmentURL(50);
    rig.provider->mediaSegmentURL(48); // two back, stored: no restart
    rig.provider->mediaSegmentURL(50);
    rig.provider->mediaSegmentURL(47);
    EXPECT_EQ(rig.session.taken(), std::vector<std::int64_t>{47});
    EXPECT_EQ(rig.provider->lastRestartIndex(), 47);
    EXPECT_EQ(rig.cache->highestStoredIndex(), -1);
    EXPECT_FALSE(log.matching("[HLSRemuxSession] declareTarget backward jump 50 \u2192 47, proactively").empty());

    rig.provider->mediaSegmentURL(60);
    rig.provider->mediaSegmentURL(48);
    EXPECT_EQ(rig.session.taken().size(), 1u); // resident in cache
    EXPECT_FALSE(log.matching("[HLSRemuxSession] declareTarget backward jump 60 -> 48: resident in cache").empty());
}

TEST(VideoSegmentProvider, ServeWaitsForNearSegmentsAndRestartsForFarOnes)
{
    // Stored 10...20, last restart at 10. Times are a hundredth of the system player's waits:
    // hole 10 ms, long wait 80 ms, restart attempts 3 x 20 ms.
    struct Case {
        std::int64_t index;
        std::vector<std::int64_t> restarts;
        double minSeconds;
    };
    const Case cases[] = {
        {24, {}, 0.07},  // just ahead of the producer: the long wait, no restart
        {30, {30}, 0.0}, // far ahead: restarted (and stored by the restart)
        {15, {15}, 0.0}, // a hole in the run: a short wait, then a restart
        {5, {5}, 0.0},   // behind the run
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        Rig rig(plan(100), false, 10);
        for (std::int64_t i = 10; i <= 20; ++i)
            if (i != 15) store(*rig.cache, i);
        rig.session.storeOnRestart = rig.cache.get();
        std::optional<brisen::SegmentFile> file;
        const double took = secondsOf([&] { file = rig.provider->serveSegment(c.index); });
        EXPECT_EQ(rig.session.taken(), c.restarts);
        EXPECT_GE(took, c.minSeconds);
        EXPECT_EQ(file.has_value(), !c.restarts.empty());
    }
}

TEST(VideoSegmentProvider, ASegmentASlowProducerWouldBringAfterTheWaitRestartsAtOnce)
{
    // The producer has cut 0 and 1 and cuts on; the player asks for 7 (a seek). One that reads a
    // slow link (a segment each 60 ms here, a hundredth of its seconds) would bring 7 only after
    // the long wait (300 ms): the producer is moved there at once. So is one whose first two
    // came at once from bytes read before, but whose next is 60 ms on its way. A fast one is
    // waited for.
    struct Case {
        const char* name;
        std::chrono::milliseconds pace;      // between its two segments
        std::chrono::milliseconds sinceLast; // from the second to the ask
        std::vector<std::int64_t> restarts;
    };
    const Case cases[] = {
        {"slow", 60ms, 0ms, {7}},
        {"slowAfterABurst", 0ms, 60ms, {7}},
        {"fast", 0ms, 0ms, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(plan(100), false, 0);
        rig.session.base = 0;
        rig.session.storeOnRestart = rig.cache.get();
        store(*rig.cache, 0);
        std::this_thread::sleep_for(c.pace);
        store(*rig.cache, 1);
        std::this_thread::sleep_for(c.sinceLast);
        std::optional<brisen::SegmentFile> file;
        const double took = secondsOf([&] { file = rig.provider->serveSegment(7); });
        EXPECT_EQ(rig.session.taken(), c.restarts);
        EXPECT_EQ(file.has_value(), !c.restarts.empty());
        if (!c.restarts.empty()) {
            EXPECT_LT(took, kTimings.longWaitSeconds);
        }
    }
}

TEST(VideoSegmentProvider, ASegmentAwaitedFromAProducerThatEndsShortOfItIsHandedToARestart)
{
    // Stored 10...20; 24 is just ahead of the producer, so the serve waits for it. The producer
    // then ends without writing it (its input ended, or its last cut lay before 24): the wait
    // ends with it and a restart makes the segment, instead of a miss after the whole wait.
    auto timings = kTimings;
    timings.longWaitSeconds = 10;
    Rig rig(plan(100), false, 10, true, timings);
    for (std::int64_t i = 10; i <= 20; ++i) store(*rig.cache, i);
    rig.session.storeOnRestart = rig.cache.get();
    auto serving = std::async(std::launch::async, [&] { return rig.provider->serveSegment(24); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (rig.cache->currentTargetIndex() != 24 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    rig.session.ended = true;
    rig.cache->wakeWaiters(); // what a producer does as its run ends
    ASSERT_EQ(serving.wait_for(5s), std::future_status::ready) << "still waiting for a segment nothing will write";
    EXPECT_TRUE(serving.get());
    EXPECT_EQ(rig.session.taken(), std::vector<std::int64_t>{24});
}

TEST(VideoSegmentProvider, ASegmentBeforeAFreshProducersBaseRestartsWithoutWaiting)
{
    // A session started at a resume point: its producer cuts from segment 5 and nothing is
    // stored yet. The system player asks for an earlier segment first (its preroll at the
    // start): the producer will never cut it, so waiting for it only stalls the player.
    struct Case {
        std::int64_t index;
        std::vector<std::int64_t> restarts;
    };
    const Case cases[] = {
        {4, {4}}, // just before the base
        {3, {3}}, // two before
        {6, {}},  // just ahead: the producer is on its way (the long wait)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        Rig rig(plan(100), false, 5);
        rig.session.base = 5;
        rig.session.storeOnRestart = rig.cache.get();
        std::optional<brisen::SegmentFile> file;
        const double took = secondsOf([&] { file = rig.provider->serveSegment(c.index); });
        EXPECT_EQ(rig.session.taken(), c.restarts);
        EXPECT_EQ(file.has_value(), !c.restarts.empty());
        if (!c.restarts.empty()) {
            EXPECT_LT(took, kTimings.longWaitSeconds / 2);
        }
    }
}

TEST(VideoSegmentProvider, RestartAttemptsAreBoundedAndSpareTheRunningProducer)
{
    vezl::test::EngineLogCapture log;
    {
        // The producer started at 25: 30 is within its reach, so no restart, three attempts.
        Rig rig(plan(100), false, 25);
        rig.session.base = 25;
        const double took = secondsOf([&] { EXPECT_EQ(rig.provider->serveSegment(30), std::nullopt); });
        EXPECT_TRUE(rig.session.taken().empty());
        EXPECT_GE(took, 3 * kTimings.repositionWaitSlice * 0.9);
    }
    {
        // A restart that never delivers: asked once per serve; the retry of the same segment then
        // waits for the producer it already asked for.
        Rig rig(plan(100), false, 0);
        store(*rig.cache, 0);
        EXPECT_EQ(rig.provider->serveSegment(50), std::nullopt);
        EXPECT_EQ(rig.session.taken(), std::vector<std::int64_t>{50});
        EXPECT_EQ(rig.provider->serveSegment(50), std::nullopt);
        EXPECT_EQ(rig.session.taken(), std::vector<std::int64_t>{50});
        EXPECT_TRUE(log.has("[HLSRemuxSession] seg50: out-of-range fetch (cache.range=empty highWater=0 attempt=1/3), "
                            "restarting producer"));
        EXPECT_FALSE(log.matching("[HLSRemuxSession] seg50: cache miss after ").empty());
    }
    {
        // Only the serve whose segment is still the target may restart: a newer request won.
        Rig rig(plan(100), false, 0);
        store(*rig.cache, 0);
        auto older = std::async(std::launch::async, [&] { return rig.provider->serveSegment(70); });
        std::this_thread::sleep_for(2ms);
        rig.provider->mediaSegmentURL(72);
        older.get();
        const auto taken = rig.session.taken(); // at most its first attempt, before 72 was asked for
        EXPECT_LE(taken.size(), 1u);
        for (const auto i : taken) EXPECT_EQ(i, 70);
    }
}

TEST(VideoSegmentProvider, LiveWaitsReturnOnGrowthTimeOutOrCancellation)
{
    vezl::test::EngineLogCapture log;
    Rig vod(plan(3));
    EXPECT_TRUE(vod.provider->waitForFirstLiveSegment(10));

    Rig live({}, true, 0, false);
    auto& p = *live.provider;
    EXPECT_FALSE(p.waitForFirstLiveSegment(0.02));
    p.appendLiveSegment(0, 0, 4, false);
    EXPECT_TRUE(p.waitForFirstLiveSegment(0.02));
    EXPECT_FALSE(log.matching("[HLSRemuxSession] WARNING: live startup degraded, serving first playlist with 1/2 "
                              "segments after 0s timeout")
                     .empty());

    auto waiter = std::async(std::launch::async, [&] { return p.waitForFirstLiveSegment(10); });
    std::this_thread::sleep_for(20ms);
    p.appendLiveSegment(1, 4, 4, false);
    ASSERT_EQ(waiter.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(waiter.get());

    EXPECT_LT(secondsOf([&] { p.waitForLiveSegment(1, 10); }), 1.0); // already there
    auto reload = std::async(std::launch::async, [&] { p.waitForLiveSegment(5, 30); });
    std::this_thread::sleep_for(20ms);
    p.cancelWaiters();
    ASSERT_EQ(reload.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(p.waitForFirstLiveSegment(30)); // cancelled for good
}

namespace {

class FakeCueStore : public brisen::SegmentProviderCueSource {
public:
    bool finished() const override { return finishedFlag; }
    bool hasCues() const override { return !cues.empty(); }
    double shiftSeconds() const override { return shift; }
    void setShiftSeconds(double s) override { shift = s; }
    double maxCueEndSeconds() const override
    {
        double m = 0;
        for (const auto& c : cues) m = std::max(m, c.end);
        return m;
    }
    std::vector<Cue> cuesInWindow(double start, double end) const override
    {
        std::vector<Cue> out;
        for (const auto& c : cues)
            if (c.end - shift > start && c.start - shift < end) out.push_back({c.start - shift, c.end - shift, c.text});
        return out;
    }
    std::atomic<bool> finishedFlag{false};
    std::vector<Cue> cues;
    double shift = 0;
};

std::string listCues(const std::vector<brisen::SegmentProviderCueSource::Cue>& cues)
{
    std::string out;
    for (const auto& c : cues) out += std::to_string(static_cast<int>(c.start)) + ":" + c.text + ";";
    return out;
}

} // namespace

TEST(VideoSegmentProvider, SubtitleRenditionsAndTheirTexts)
{
    auto first = std::make_shared<FakeCueStore>();
    auto second = std::make_shared<FakeCueStore>();
    auto third = std::make_shared<FakeCueStore>();
    first->cues = {{1, 2, "{\\b1}hello"}, {5, 6, "{\\pos(1,1)}"}, {9, 10, "later"}};
    VideoSegmentProvider::Subtitles subs;
    subs.stores = {first, second, third};
    subs.renditionInfos = {{std::string("ara"), "Arabic forced", true}};
    subs.languages = {std::nullopt, std::string("qqz"), std::string("fr")};
    subs.stripASSMarkupInVTT = true;
    subs.currentShiftSeconds = [] { return 0.5; };
    subs.plainTextFromASS = [](const std::string& line) -> std::optional<std::string> {
        const auto close = line.find('}');
        auto text = close == std::string::npos ? line : line.substr(close + 1);
        if (text.empty()) return std::nullopt;
        return text;
    };
    subs.vttSegment = [](const auto& cues, double start) {
        return "seg@" + std::to_string(int(start)) + " " + listCues(cues);
    };
    subs.vttBody = [](const auto& cues) { return "all " + listCues(cues); };
    auto cache = std::make_shared<SegmentCache>(6, 20, 0, freshRoot());
    brisen::HLSSegmentProvider::Attributes a;
    VideoSegmentProvider p(cache, plan(3, 4.0), a, {}, subs, kTimings);

    const auto renditions = p.nativeSubtitleRenditions();
    ASSERT_EQ(renditions.size(), 3u);
    EXPECT_EQ(renditions[0],
              (brisen::HLSSegmentProvider::SubtitleRendition{0, std::string("ara"), "Arabic forced", true}));
    EXPECT_EQ(renditions[1],
              (brisen::HLSSegmentProvider::SubtitleRendition{1, std::string("qqz"), "Subtitle 2", false}));
    EXPECT_EQ(renditions[2].language, std::optional<std::string>("fr"));
    EXPECT_NE(renditions[2].name, "Subtitle 3"); // the locale's name of the language

    // The store already covers segment 0: no wait; the markup-only cue is left out.
    EXPECT_LT(secondsOf([&] { EXPECT_EQ(p.nativeSubtitleVTT(0, 0), "seg@0 1:hello;"); }),
              kTimings.subtitleSegmentWaitSeconds);
    // An empty store waits its full bound, then gives what it has.
    EXPECT_GE(secondsOf([&] { EXPECT_EQ(p.nativeSubtitleVTT(1, 2), "seg@8 "); }),
              kTimings.subtitleSegmentWaitSeconds * 0.9);
    EXPECT_EQ(p.nativeSubtitleVTT(3, 0), std::nullopt);
    EXPECT_EQ(p.nativeSubtitleVTT(0, 3), std::nullopt);
    EXPECT_EQ(p.nativeSubtitleVTT(-1, 0), std::nullopt);
    cache->close();

    // Whole programme: the shift is written into the store and every cue comes in one text.
    auto wholeCache = std::make_shared<SegmentCache>(6, 20, 0, freshRoot());
    a.nativeSubtitleWholeProgram = true;
    VideoSegmentProvider whole(wholeCache, plan(3, 4.0), a, {}, subs, kTimings);
    first->finishedFlag = true;
    EXPECT_EQ(whole.nativeSubtitleVTT(0, 99), "all 0:hello;8:later;");
    EXPECT_DOUBLE_EQ(first->shift, 0.5);
    wholeCache->close();
}
