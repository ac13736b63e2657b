/*
 * Tests a frame extractor that serves thumbnails and snapshots of a clip, and the yield state that
 * decides when thumbnail misses give way to playback. Each extractor test builds an ExtractorRig
 * over a gated in-memory reader and a fake scheduler, runs the extractor's coroutines to their end
 * with await, and checks the colour at the image centre. Cache misses are counted from the verbose
 * log lines the extractor writes. Holding the reader's gate parks a decode mid-read, and advancing
 * the fake scheduler moves the idle timer without real waiting.
 */
#include "engine/FrameExtractor/ExtractorYieldState.h"
#include "engine/FrameExtractor/FrameExtractor.h"
#include "platform/Dispatch/FakeScheduler.h"
#include "tests/engine/FrameExtractor/StillTestKit.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <atomic>

using brisen::FrameExtractor;
using vezl::test::await;
using vezl::test::GatedReader;
using vezl::test::mediaFixture;
using vezl::test::startCapture;
using vezl::test::waitUntil;

namespace {

// An extractor over the colour-steps clip (red, lime, blue, white a second each) read from a
// gated in-memory source, with its idle timer on a fake scheduler.
struct ExtractorRig {
    // The yield callback goes straight to the extractor, and null gives it none. The log sink is
    // installed before the extractor exists, so its first lines are kept.
    explicit ExtractorRig(FrameExtractor::YieldSignal yieldWhile = nullptr)
        : reader(std::make_shared<GatedReader>(vezl::test::fileContents(mediaFixture("colour-steps.mp4"))))
        , log(vezl::test::VerboseLogSink::install())
    {
        brisen::FrameExtractorEnvironment environment;
        // Only the scheduler is set, so the idle timer runs on the fake scheduler, which moves
        // only when a test advances it.
        environment.scheduler = &scheduler;
        extractor = FrameExtractor::make(reader, std::string("mp4"), std::move(yieldWhile), environment);
    }
    ~ExtractorRig()
    {
        // The gate is released first so that no read stays parked while shutdown is awaited. The
        // sink is uninstalled last, so shutdown's lines still reach it.
        reader->hold(false);
        if (extractor) await(extractor->shutdown());
        extractor.reset();
        log->uninstall();
    }
    // Each decode that missed the cache logs one line with this prefix, so counting those lines
    // counts misses.
    std::size_t misses() const { return log->containing("[FrameExtractor] miss ").size(); }

    plat::FakeScheduler scheduler;
    std::shared_ptr<GatedReader> reader;
    std::shared_ptr<vezl::test::VerboseLogSink> log;
    std::shared_ptr<FrameExtractor> extractor;
};

// Only the centre pixel is sampled, within 12 per channel; a null image never matches.
bool isColour(const QImage& image, int r, int g, int b)
{
    return !image.isNull() && vezl::test::near(image.pixelColor(image.width() / 2, image.height() / 2), r, g, b);
}

} // namespace

TEST(FrameExtractor, ServesRepeatedBucketsFromItsCacheAndDecodesOffTheMainThread)
{
    ExtractorRig rig;
    // 12.2 - 11.0 is 1.2 s, in the red first second. Thumbnail buckets are whole seconds here, so
    // 1.9 shares bucket 1 while 2.0 starts bucket 2 and decodes the blue.
    const QImage first = await(rig.extractor->thumbnail(12.2 - 11.0, 64)); // bucket 1
    EXPECT_TRUE(isColour(first, 255, 0, 0)) << "a thumbnail at 1.2 s shows the keyframe at 0";
    EXPECT_EQ(first.width(), 64);
    EXPECT_EQ(rig.misses(), 1u);
    EXPECT_TRUE(isColour(await(rig.extractor->thumbnail(1.9, 64)), 255, 0, 0));
    EXPECT_EQ(rig.misses(), 1u) << "1.9 s shares bucket 1";
    EXPECT_TRUE(isColour(await(rig.extractor->thumbnail(2.0, 64)), 0, 0, 255));
    EXPECT_EQ(rig.misses(), 2u);

    // Snapshot buckets are tenths: 1.52 × 10 = 15.2 and 1.48 × 10 = 14.8 both give 15, so the
    // second call is a hit.
    EXPECT_TRUE(isColour(await(rig.extractor->snapshot(1.52, QSizeF(100, 100))), 0, 255, 0));
    EXPECT_TRUE(isColour(await(rig.extractor->snapshot(1.48, QSizeF(100, 100))), 0, 255, 0));
    EXPECT_EQ(rig.misses(), 3u) << "1.48 and 1.52 share snapshot bucket 15";
    const auto line = rig.log->containing("[FrameExtractor] miss mode=snapshot t=1.52s took=");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_NE(line[0].find(" reopened=n image=ok cancelled=n"), std::string::npos) << line[0];

    // GatedReader records every thread that called read, so the set shows where decoding ran.
    const auto readers = rig.reader->readerThreads();
    EXPECT_FALSE(readers.empty());
    EXPECT_EQ(readers.count(std::this_thread::get_id()), 0u) << "a frame was read on the main thread";
}

TEST(FrameExtractor, ANewMissCancelsTheDecodeInFlightWhateverItsMode)
{
    // The first request is held inside its open; the second arrives meanwhile.
    ExtractorRig rig;
    // With the gate shut, the snapshot's first read parks; waitForHeldRead returns once it has, so
    // the thumbnail arrives while the snapshot is in flight.
    rig.reader->hold(true);
    auto stale = startCapture(rig.extractor->snapshot(3.5, std::nullopt));
    ASSERT_TRUE(rig.reader->waitForHeldRead());
    auto fresh = startCapture(rig.extractor->thumbnail(2.5, 64));
    rig.reader->hold(false);
    ASSERT_TRUE(waitUntil([&] { return stale->done && fresh->done; }));
    EXPECT_TRUE(stale->value && stale->value->isNull()) << "the superseded snapshot still decoded";
    EXPECT_TRUE(isColour(*fresh->value, 0, 0, 255));
    // The snapshot's time appears in exactly one miss line, and that line marks it cancelled.
    EXPECT_EQ(rig.log->containing("t=3.50s").size(), 1u);
    EXPECT_NE(rig.log->containing("t=3.50s")[0].find("cancelled=y"), std::string::npos);
    // Nothing of the cancelled request was cached: asking again decodes it.
    EXPECT_TRUE(isColour(await(rig.extractor->snapshot(3.5, std::nullopt)), 255, 255, 255));
    EXPECT_EQ(rig.log->containing("t=3.50s").size(), 2u);
}

TEST(FrameExtractor, YieldsThumbnailMissesOnlyWhileTheSignalSaysSo)
{
    std::atomic<bool> starved{false};
    ExtractorRig rig([&] { return starved.load(); });
    EXPECT_FALSE(await(rig.extractor->thumbnail(0.5, 64)).isNull());
    starved = true;
    // 0.7 s is in bucket 0, already decoded, so it is a hit; 2.5 s needs a decode.
    EXPECT_FALSE(await(rig.extractor->thumbnail(0.7, 64)).isNull()) << "a hit is served while starved";
    EXPECT_TRUE(await(rig.extractor->thumbnail(2.5, 64)).isNull()) << "a miss is refused while starved";
    EXPECT_EQ(rig.log->containing("[FrameExtractor] thumbnail yielded: playback pipeline starved").size(), 1u);
    EXPECT_TRUE(isColour(await(rig.extractor->snapshot(2.5, std::nullopt)), 0, 0, 255)) << "snapshots never yield";
    starved = false;
    EXPECT_TRUE(isColour(await(rig.extractor->thumbnail(2.5, 64)), 0, 0, 255));
}

TEST(FrameExtractor, ClosesItsDecoderAndEmptiesItsCacheAfterTheIdleInterval)
{
    ExtractorRig rig;
    await(rig.extractor->thumbnail(0.5, 64));
    // Time passes only through advance, so each step is exact and nothing really waits.
    rig.scheduler.advance(std::chrono::seconds(9));
    await(rig.extractor->thumbnail(0.6, 64)); // a hit restarts the timer
    EXPECT_EQ(rig.misses(), 1u);
    rig.scheduler.advance(std::chrono::seconds(9));
    EXPECT_FALSE(await(rig.extractor->thumbnail(0.7, 64)).isNull());
    EXPECT_EQ(rig.misses(), 1u) << "closed before ten quiet seconds";

    // Ten quiet seconds, the full idle interval, after the last request.
    rig.scheduler.advance(std::chrono::seconds(10));
    await(rig.extractor->thumbnail(0.8, 64));
    const auto lines = rig.log->containing("[FrameExtractor] miss ");
    ASSERT_EQ(lines.size(), 2u) << "the cache survived the idle close";
    EXPECT_NE(lines[0].find("reopened=y"), std::string::npos);
    EXPECT_NE(lines[1].find("reopened=y"), std::string::npos) << "the decoder was not closed: " << lines[1];
}

TEST(FrameExtractor, AfterShutdownEveryRequestReturnsNothingAtOnce)
{
    ExtractorRig rig;
    EXPECT_FALSE(await(rig.extractor->thumbnail(0.5, 64)).isNull());
    // From here each call returns at once with nothing, and prewarm starts no work, so the miss
    // count stays at one.
    await(rig.extractor->shutdown());
    EXPECT_TRUE(rig.extractor->isShutDown());
    EXPECT_TRUE(await(rig.extractor->thumbnail(0.5, 64)).isNull()) << "served from a cache that should be empty";
    EXPECT_TRUE(await(rig.extractor->snapshot(1.5, std::nullopt)).isNull());
    await(rig.extractor->prewarm());
    EXPECT_EQ(rig.misses(), 1u);
    // A task still pending on the fake scheduler would be an idle timer left armed.
    EXPECT_EQ(rig.scheduler.pendingCount(), 0u) << "an idle timer outlived the shutdown";
}

TEST(FrameExtractor, AFailedOpenIsLoggedAndTriedAgainOnTheNextRequest)
{
    auto log = vezl::test::VerboseLogSink::install();
    auto extractor = FrameExtractor::make("/nonexistent/stills/clip.mp4", {});
    EXPECT_TRUE(await(extractor->thumbnail(1.0, 64)).isNull());
    EXPECT_TRUE(await(extractor->snapshot(2.0, std::nullopt)).isNull());
    const auto failures = log->containing("[FrameExtractor] open failed: ");
    // Two requests give two failure lines, so a failed open is tried again on each request.
    EXPECT_EQ(failures.size(), 2u);
    auto audio = FrameExtractor::make(mediaFixture("aac.m4a").string(), {});
    EXPECT_TRUE(await(audio->thumbnail(1.0, 64)).isNull());
    // An audio-only file has no video stream, and the log names that reason.
    EXPECT_EQ(log->containing("[FrameExtractor] open failed: noVideoStream").size(), 1u);
    await(extractor->shutdown());
    await(audio->shutdown());
    log->uninstall();
}

TEST(ExtractorYieldState, YieldsUntilThreeHealthyTicksInARowAndWhileARestartRuns)
{
    struct FakeSession {
        bool restarting = false;
        bool restartInFlight() const { return restarting; }
    };
    brisen::ExtractorYieldState state;
    EXPECT_FALSE(state.shouldYield()) << "no native session: never yield";
    auto session = std::make_shared<FakeSession>();
    state.setSession(session);
    EXPECT_TRUE(state.shouldYield());
    // A tick is healthy when it is native with at least 3.0 s buffered. Here 3.0 and 4.0 bring the
    // count to 2, 2.9 resets it, and three more 3.0 ticks reach the three needed.
    state.recordSamplerTick(true, 3.0);
    state.recordSamplerTick(true, 4.0);
    state.recordSamplerTick(true, 2.9); // starts the count again
    state.recordSamplerTick(true, 3.0);
    state.recordSamplerTick(true, 3.0);
    EXPECT_TRUE(state.shouldYield());
    state.recordSamplerTick(true, 3.0);
    EXPECT_FALSE(state.shouldYield());
    session->restarting = true;
    EXPECT_TRUE(state.shouldYield()) << "a restart in flight yields whatever the count";
    session->restarting = false;
    // A tick with no buffer figure resets the count, so yielding resumes.
    state.recordSamplerTick(true, std::nullopt); // unknown buffer
    EXPECT_TRUE(state.shouldYield());
    for (int i = 0; i < 3; ++i) state.recordSamplerTick(false, 10.0); // not the native backend
    EXPECT_EQ(state.consecutiveHealthyTicks(), 0);
    // Dropping the test's only pointer ends the session, and the state then answers as if none
    // were set.
    session.reset();
    EXPECT_FALSE(state.shouldYield()) << "a session that has gone counts as none";
    state.setSession(std::make_shared<FakeSession>());
    state.clearSession();
    EXPECT_FALSE(state.shouldYield());

    // The static rule alone: a restart in flight yields even with 10 healthy ticks; otherwise 2
    // ticks yield and 3 do not.
    EXPECT_TRUE(FrameExtractor::shouldYield(true, 10));
    EXPECT_TRUE(FrameExtractor::shouldYield(false, 2));
    EXPECT_FALSE(FrameExtractor::shouldYield(false, 3));
}
