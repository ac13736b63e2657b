#include "engine/Audio/Tap/LoopbackAudioReader.h"

#include "tests/engine/Audio/Tap/TapTestKit.h"
#include "tests/support/EngineLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using brisen::AudioTapChunk;
using brisen::LoopbackAudioReader;
using Step = LoopbackAudioReader::StepResult;

namespace {

// A store of segments of `segmentSeconds` each on one timeline (segment i starts at i * length),
// whose audio "decodes" to one chunk per segment; the test moves the playhead and edits the store.
struct FakeStore {
    double segmentSeconds = 2.0;
    std::atomic<double> playhead{0};
    bool playheadKnown = true;
    std::map<int64_t, std::string> segments; // index -> bytes ("garbage" decodes to nothing)
    int64_t highest = -1;
    bool initReady = true;
    std::vector<brisen::AudioTapBuffer> emitted;

    void store(int64_t from, int64_t to)
    {
        for (int64_t i = from; i <= to; ++i) segments[i] = "seg" + std::to_string(i);
        highest = std::max(highest, to);
    }
    std::shared_ptr<LoopbackAudioReader> reader(double shift = 0)
    {
        LoopbackAudioReader::Dependencies d;
        d.playhead = [this]() -> std::optional<double> {
            if (!playheadKnown) return std::nullopt;
            return playhead.load();
        };
        d.shiftSeconds = [shift] { return shift; };
        d.anchorIndex = [this](double t) { return int64_t(std::max(t, 0.0) / segmentSeconds); };
        d.initData = [this](int64_t) -> std::optional<std::string> {
            if (!initReady) return std::nullopt;
            return std::string("init");
        };
        d.segmentData = [this](int64_t i) -> std::optional<std::string> {
            auto it = segments.find(i);
            if (it == segments.end()) return std::nullopt;
            return it->second;
        };
        d.highestStoredIndex = [this] { return highest; };
        d.decodeSegment = [this](const std::string&, const std::string& bytes) {
            std::vector<AudioTapChunk> chunks;
            if (bytes == "garbage") return chunks;
            const int64_t i = std::stoll(bytes.substr(3));
            chunks.push_back(AudioTapChunk{std::vector<float>(std::size_t(segmentSeconds * 48000), 0.25f),
                                           double(i) * segmentSeconds});
            return chunks;
        };
        d.emit = [this](brisen::AudioTapBuffer b) { emitted.push_back(std::move(b)); };
        return LoopbackAudioReader::create(std::move(d));
    }
};

} // namespace

TEST(LoopbackAudioReader, AnUnknownPlayheadAnchorsAtZeroAndTheFirstBufferIsADiscontinuity)
{
    FakeStore store;
    store.playheadKnown = false;
    store.store(0, 3);
    auto reader = store.reader(100.0);
    EXPECT_EQ(reader->runOnce(), Step::emitted);
    EXPECT_EQ(reader->runOnce(), Step::emitted);
    ASSERT_EQ(store.emitted.size(), 2u);
    EXPECT_DOUBLE_EQ(store.emitted[0].sourceTime, 100.0); // segment time 0 plus the shift
    EXPECT_TRUE(store.emitted[0].discontinuity);
    EXPECT_DOUBLE_EQ(store.emitted[1].sourceTime, 102.0);
    EXPECT_FALSE(store.emitted[1].discontinuity);
}

TEST(LoopbackAudioReader, LeadControlAgainstThePlayhead)
{
    // The output has reached `lastEnd` (segments of 2 s from 0); then the playhead is set.
    struct Case {
        double lastEnd;
        double playhead;
        Step expected;
    };
    const Case cases[] = {
        {98.0, 100.0, Step::emitted},   // 2.0 s behind: still following
        {96.0, 100.0, Step::resynced},  // more than 2 s behind: the playhead jumped ahead
        {110.0, 100.0, Step::waiting},  // 10 s lead: enough
        {108.0, 100.0, Step::emitted},  // 8 s lead: decode on
        {112.0, 100.0, Step::waiting},  // a lead plus one segment is normal, never a re-sync
        {114.0, 100.0, Step::waiting},  // up to the lead, the longest segment and the margin
        {116.0, 100.0, Step::resynced}, // beyond: the playhead jumped back
    };
    for (const auto& c : cases) {
        FakeStore store;
        store.store(0, 80);
        store.playhead = c.lastEnd - 2.0; // follow up to lastEnd
        auto reader = store.reader();
        while (store.emitted.empty() ||
               store.emitted.back().sourceTime + store.emitted.back().frameLength() / 48000.0 < c.lastEnd)
            ASSERT_EQ(reader->runOnce(), Step::emitted);
        store.playhead = c.playhead;
        EXPECT_EQ(reader->runOnce(), c.expected) << c.lastEnd << " vs " << c.playhead;
    }
}

TEST(LoopbackAudioReader, ARunningReaderNeverEmitsAudioTwiceAndRunsForwardInTime)
{
    // Segments of 6 s with a playhead that creeps along: the lead rises above 12 s after each
    // segment, which must not make the reader go back and decode the same audio again.
    FakeStore store;
    store.segmentSeconds = 6.0;
    store.store(0, 40);
    auto reader = store.reader();
    for (int step = 0; step < 200; ++step) {
        store.playhead = step * 0.5;
        reader->runOnce();
    }
    ASSERT_GT(store.emitted.size(), 10u);
    for (std::size_t i = 1; i < store.emitted.size(); ++i) {
        EXPECT_DOUBLE_EQ(store.emitted[i].sourceTime, store.emitted[i - 1].sourceTime + 6.0) << i;
        EXPECT_FALSE(store.emitted[i].discontinuity) << i;
    }
}

TEST(LoopbackAudioReader, ABackwardSeekReSyncsAtThePlayheadsSegmentWithADiscontinuity)
{
    FakeStore store;
    store.store(0, 40);
    auto reader = store.reader();
    store.playhead = 40.0;
    while (reader->runOnce() == Step::emitted) {
    }
    store.playhead = 10.5;
    EXPECT_EQ(reader->runOnce(), Step::resynced);
    EXPECT_EQ(reader->runOnce(), Step::emitted);
    EXPECT_DOUBLE_EQ(store.emitted.back().sourceTime, 10.0);
    EXPECT_TRUE(store.emitted.back().discontinuity);
}

TEST(LoopbackAudioReader, MissingSegmentsAreWaitedForOrSkippedWhenEvicted)
{
    vezl::test::EngineLogCapture log;
    FakeStore store;
    store.store(0, 0);
    auto reader = store.reader();
    EXPECT_EQ(reader->runOnce(), Step::emitted);
    // Segment 1 not produced yet: waiting, however often, without counting misses.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(reader->runOnce(), Step::waiting);
    // Now later segments exist but 1 stays missing: skipped on the third look.
    store.store(2, 3);
    store.segments.erase(1);
    EXPECT_EQ(reader->runOnce(), Step::waiting);
    EXPECT_EQ(reader->runOnce(), Step::waiting);
    EXPECT_TRUE(log.matching("[AudioTap] seg1 evicted").empty());
    EXPECT_EQ(reader->runOnce(), Step::waiting);
    EXPECT_EQ(log.matching("[AudioTap] seg1 evicted, skipping").size(), 1u);
    EXPECT_EQ(reader->runOnce(), Step::emitted);
    EXPECT_DOUBLE_EQ(store.emitted.back().sourceTime, 4.0);
    EXPECT_TRUE(store.emitted.back().discontinuity);
}

TEST(LoopbackAudioReader, AnUndecodableSegmentIsSkippedAtOnceAndAMissingInitWaits)
{
    vezl::test::EngineLogCapture log;
    FakeStore store;
    store.store(0, 2);
    store.segments[1] = "garbage";
    store.initReady = false;
    auto reader = store.reader();
    EXPECT_EQ(reader->runOnce(), Step::waiting); // no init section yet: the same index again
    EXPECT_TRUE(store.emitted.empty());
    store.initReady = true;
    EXPECT_EQ(reader->runOnce(), Step::emitted);
    EXPECT_EQ(reader->runOnce(), Step::waiting);
    EXPECT_TRUE(log.has("[AudioTap] seg1 yielded no audio, skipping"));
    EXPECT_EQ(reader->runOnce(), Step::emitted);
    EXPECT_DOUBLE_EQ(store.emitted.back().sourceTime, 4.0);
    EXPECT_TRUE(store.emitted.back().discontinuity);
}

TEST(LoopbackAudioReader, StopWakesASleepingWorkerAtOnce)
{
    FakeStore store; // nothing stored: the worker sleeps between steps
    auto reader = store.reader();
    reader->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto before = std::chrono::steady_clock::now();
    reader->stop();
    reader.reset(); // joins the worker
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
}
