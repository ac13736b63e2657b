// The facade's live window (its maths, the edge poll, the resume clamp, the seek to the edge),
// live scrub thumbnails from a real live remux session's cached segments, and the facade's
// frame extractors. The player is the fake one: the window reads only its seekable ranges.
#include "tests/engine/Facade/EngineAccess.h"
#include "tests/engine/Facade/FacadeRig.h"

#include "engine/FrameExtractor/ExtractorYieldState.h"
#include "engine/FrameExtractor/FrameExtractor.h"
#include "engine/IO/DataIOReader.h"
#include "engine/IO/FileIOReader.h"
#include "engine/Native/SystemPlayerHost.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "platform/Media/FakePlayerBackend.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using brisen::BrisenEngineTestAccess;
using brisen::PlaybackClock;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// Starts the task, waits up to 30 s for it to finish, and returns its value; a task that times out
// or ends without a value records a failure but hands back a default T (a null QImage for
// thumbnails), so the test can still go on to its later checks.
template <typename T>
T awaitWindowTask(QCoro::Task<T> task)
{
    auto outcome = startCapture(std::move(task));
    EXPECT_TRUE(waitUntil([&] { return outcome->done; }, 30s));
    return outcome->value ? *outcome->value : T{};
}

// A native host with a current item, as a native start leaves it.
brisen::SystemPlayerHost& hostWithItem(brisen::BrisenEngine& e)
{
    // The loaded item gives the edge poll and the seek to the edge a current item to act on; the
    // window's maths itself reads only the fake player's seekable ranges.
    auto& host = BrisenEngineTestAccess::adoptNativeHost(e);
    host.load({.url = "http://127.0.0.1:9/live.m3u8",
               .perFrameHDR = false,
               .skipInitialSeek = true,
               .forwardBufferSeconds = 4.0});
    return host;
}

// The valueless counterpart of awaitWindowTask: only whether the task finished within 30 s is
// checked.
void awaitWindowDone(QCoro::Task<> task)
{
    auto outcome = startCapture(std::move(task));
    EXPECT_TRUE(waitUntil([&] { return outcome->done; }, 30s));
}

} // namespace

TEST(BrisenEngineLiveWindow, PublishesTheEdgeRangeAndDistanceAfterEveryReport)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    struct Case {
        std::optional<double> window;
        double reported;
        double playhead;
        double edge;
        std::optional<PlaybackClock::ClosedRange> range;
        double behind;
        bool atEdge;
    };
    // Each row continues from the row before within one window.
    const Case dvr[] = {
        {120, 100, 0, 100, PlaybackClock::ClosedRange{0, 100}, 100, false},
        {120, 90, 0, 100, PlaybackClock::ClosedRange{0, 100}, 100, false}, // the edge never moves back
        {120, NAN, 0, 100, PlaybackClock::ClosedRange{0, 100}, 100, false},
        {120, 500, 497.5, 500, PlaybackClock::ClosedRange{380, 500}, 2.5, false},
        {120, 500, 498, 500, PlaybackClock::ClosedRange{380, 500}, 2.0, true},
        {120, 500, 510, 500, PlaybackClock::ClosedRange{380, 500}, 0, true}, // ahead of the edge
    };
    // All six rows share this one 120 s window. For the fourth row, a reported 500 gives the range
    // {500 - 120, 500} = {380, 500} and a playhead at 497.5 is 2.5 s behind, which is not at the
    // edge, while 2.0 s behind is. A playhead past the edge counts as 0 behind. While the edge is
    // still below 120, the range's start stays at 0.
    BrisenEngineTestAccess::beginLiveWindow(e, 120.0);
    for (const auto& c : dvr) {
        SCOPED_TRACE(c.reported);
        e.clock().currentTime = c.playhead;
        BrisenEngineTestAccess::publishLiveWindow(e, c.reported);
        EXPECT_EQ(e.clock().liveEdgeTime.value(), c.edge);
        EXPECT_EQ(e.clock().seekableLiveRange.value(), c.range);
        EXPECT_EQ(e.clock().behindLiveSeconds.value(), c.behind);
        EXPECT_EQ(e.clock().isAtLiveEdge.value(), c.atEdge);
        EXPECT_EQ(BrisenEngineTestAccess::liveWindow(e)->playhead, c.playhead);
    }
    // Beginning a window resets the edge. Without that, the never-moves-back rule would have kept
    // 500, and the 120 s window below would not publish {0, 60}.
    BrisenEngineTestAccess::beginLiveWindow(e, std::nullopt);
    BrisenEngineTestAccess::publishLiveWindow(e, 60);
    EXPECT_EQ(e.clock().seekableLiveRange.value(), std::nullopt) << "live without DVR has no range";
    BrisenEngineTestAccess::beginLiveWindow(e, 120.0);
    BrisenEngineTestAccess::publishLiveWindow(e, 60);
    EXPECT_EQ(e.clock().seekableLiveRange.value(), (PlaybackClock::ClosedRange{0, 60}));

    // A DVR depth that cannot make a range is no DVR.
    EXPECT_EQ(BrisenEngineTestAccess::usableDvrWindow(-5.0), std::nullopt);
    // Negative, NaN and infinite depths fall back to live-only, while a zero depth is kept as a
    // usable 0.
    EXPECT_EQ(BrisenEngineTestAccess::usableDvrWindow(NAN), std::nullopt);
    EXPECT_EQ(BrisenEngineTestAccess::usableDvrWindow(INFINITY), std::nullopt);
    EXPECT_EQ(BrisenEngineTestAccess::usableDvrWindow(0.0), 0.0);
    EXPECT_EQ(BrisenEngineTestAccess::usableDvrWindow(120.0), 120.0);
    EXPECT_EQ(BrisenEngineTestAccess::usableDvrWindow(std::nullopt), std::nullopt);
}

TEST(BrisenEngineLiveWindow, PollsThePlayersEdgeOnceASecondUntilTheSessionStops)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    // The edge is the player's seekable end plus the playlist shift: {0, 200} with a shift of 20
    // gives 220, and {0, 230} later gives 250, with the range {250 - 60, 250} = {190, 250}.
    hostWithItem(e);
    BrisenEngineTestAccess::beginLiveWindow(e, 60.0);
    BrisenEngineTestAccess::setPlaylistShift(e, 20);
    rig.backend->fakeSeekable = {{0, 200}};
    BrisenEngineTestAccess::startLiveWindowTimer(e);
    spinFor(20ms);
    // Starting the timer does not poll at once; the edge stays 0 until the fake scheduler moves a
    // full second.
    EXPECT_EQ(e.clock().liveEdgeTime.value(), 0) << "polled before a second passed";
    rig.scheduler.advance(1s);
    EXPECT_TRUE(waitUntil([&] { return e.clock().liveEdgeTime.value() == 220; }, 2s));
    rig.backend->fakeSeekable = {{0, 230}};
    rig.scheduler.advance(1s);
    EXPECT_TRUE(waitUntil([&] { return e.clock().liveEdgeTime.value() == 250; }, 2s));
    EXPECT_EQ(e.clock().seekableLiveRange.value(), (PlaybackClock::ClosedRange{190, 250}));

    e.stop();
    EXPECT_EQ(BrisenEngineTestAccess::liveWindow(e), std::nullopt) << "stopping clears the window";
    // With a fresh window open again, any poll that was still scheduled would publish into it, so
    // an unchanged edge after three more seconds shows that stop ended the poll.
    BrisenEngineTestAccess::beginLiveWindow(e, 60.0); // were the poll still running, it would publish
    const double before = e.clock().liveEdgeTime.value();
    rig.scheduler.advance(3s);
    spinFor(30ms);
    EXPECT_EQ(e.clock().liveEdgeTime.value(), before) << "the poll outlived the stop";
}

TEST(BrisenEngineLiveWindow, AResumeFarBehindIsPulledBackIntoTheWindow)
{
    struct Case {
        std::optional<double> window;
        double edge;
        double playhead;
        const char* logged; // none: nothing happens
    };
    // With a 120 s window, 200 s behind is outside it and is pulled in to 385, 115 s behind the
    // edge at 500, while 100 s behind is left alone. Live-only, 46 s behind snaps to the edge and
    // 45 s does not.
    const Case cases[] = {
        {120.0, 500, 300, "[BrisenEngine] live resume clamp: behind=200.0s window=120 -> seek 385.0"},
        {120.0, 500, 400, nullptr},
        {std::nullopt, 100, 54, "[BrisenEngine] live resume clamp: behind=46.0s window=live-only -> edge snap"},
        {std::nullopt, 100, 55, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playhead);
        FacadeRig rig(FacadeRig::Player::fake);
        auto& e = *rig.engine;
        EngineLogCapture logs;
        BrisenEngineTestAccess::beginLiveWindow(e, c.window);
        e.clock().currentTime = c.playhead;
        BrisenEngineTestAccess::publishLiveWindow(e, c.edge);
        BrisenEngineTestAccess::clampLiveResume(e);
        // Gives whatever the clamp set off time to reach the log before the lines are read.
        spinFor(20ms);
        const auto lines = logs.matching("[BrisenEngine] live resume clamp:");
        if (!c.logged) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.logged);
    }
}

TEST(BrisenEngineLiveWindow, SeekToTheEdgeSnapsALiveOnlyPlayerToItsSeekableEnd)
{
    struct Case {
        double seekableEnd;
        double target;
    };
    // Taking each fake seekable range as start and length, the first case ends at 1000 and the
    // second ends at -5, which is seeked as 0. The facade's clock then reads that target plus the
    // shift of 20.
    for (const Case c : {Case{1000, 1000}, Case{-5, 0}}) {
        FacadeRig rig(FacadeRig::Player::fake);
        auto& e = *rig.engine;
        hostWithItem(e);
        BrisenEngineTestAccess::beginLiveWindow(e, std::nullopt);
        BrisenEngineTestAccess::setPlaylistShift(e, 20);
        rig.backend->fakeSeekable = {{c.seekableEnd - 10, 10}};
        awaitWindowDone(e.seekToLiveEdge());
        ASSERT_FALSE(rig.backend->seeks.empty());
        EXPECT_EQ(rig.backend->seeks.back().seconds, c.target);
        EXPECT_EQ(e.clock().currentTime.value(), 20 + c.target);
        EXPECT_EQ(e.clock().sourceTime.value(), 20 + c.target);
    }

    // A host with no live window opened stands for an on-demand session.
    FacadeRig vod(FacadeRig::Player::fake);
    BrisenEngineTestAccess::adoptNativeHost(*vod.engine);
    awaitWindowDone(vod.engine->seekToLiveEdge());
    EXPECT_TRUE(vod.backend->seeks.empty()) << "a session that is not live has no edge";
}

TEST(BrisenEngineLiveWindow, ScrubThumbnailsComeFromTheLiveSessionsCachedSegments)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    // With nothing loaded there is no live session, so the task yields a null image.
    EXPECT_TRUE(awaitWindowTask(e.liveScrubThumbnail(1.0, 160)).isNull()) << "no session";

    brisen::LoadOptions options;
    options.isLive = true;
    options.dvrWindowSeconds = 30;
    auto outcome = rig.load(
        brisen::MediaSource::custom(brisen::FileIOReader::open(mediaFixture("h264-aac-10s.ts").string())), options);
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    auto* session = e.nativeSessionForTesting();
    ASSERT_NE(session, nullptr);
    // At least three cached segments are needed before three distinct segment indices can be
    // picked below.
    ASSERT_TRUE(waitUntil([&] { return session->liveSegmentCount() >= 3; }, 30s));

    // Player times inside the first three segments (the session's own lookup names them).
    std::vector<std::pair<double, std::int64_t>> picks;
    // Steps through player times in half-second strides and keeps the first time that lands in
    // each new segment index, stopping once three different segments are found.
    for (double t = 0.2; t < 30 && picks.size() < 3; t += 0.5) {
        const auto source = session->liveScrubThumbnailSource(t);
        if (source && (picks.empty() || picks.back().second != source->segmentIndex))
            picks.emplace_back(t, source->segmentIndex);
    }
    ASSERT_EQ(picks.size(), 3u);
    // liveScrubThumbnail takes facade time, so the playlist shift is added to each player time
    // that was picked.
    const double shift = e.playlistShiftSeconds().value();
    const auto thumbnail = [&](int pick) {
        return awaitWindowTask(e.liveScrubThumbnail(picks[pick].first + shift, 160));
    };
    const QImage first = thumbnail(0);
    ASSERT_FALSE(first.isNull());
    // A 160-pixel-wide thumbnail comes out 120 high, following the fixture's frame shape.
    EXPECT_EQ(first.width(), 160);
    EXPECT_EQ(first.height(), 120);
    // The cache holds two extractors, listed least recently used first. After picks 0, 1 and then
    // 0 again, the list is {1, 0}; asking for pick 2 then evicts segment 1's extractor and leaves
    // {0, 2}.
    thumbnail(1);
    thumbnail(0);
    EXPECT_EQ(e.liveThumbnailSegmentsForTesting(), (std::vector<std::int64_t>{picks[1].second, picks[0].second}));
    EXPECT_FALSE(thumbnail(2).isNull());
    EXPECT_EQ(e.liveThumbnailSegmentsForTesting(), (std::vector<std::int64_t>{picks[0].second, picks[2].second}))
        << "the least recently used extractor is the one evicted";

    // Stopping drops every cached extractor, and the session with them, so a later request finds
    // no source.
    e.stop();
    EXPECT_TRUE(e.liveThumbnailSegmentsForTesting().empty());
    EXPECT_TRUE(awaitWindowTask(e.liveScrubThumbnail(picks[0].first + shift, 160)).isNull()) << "after stop";
}

TEST(BrisenEngineLiveWindow, MakesFrameExtractorsForTheLoadedSource)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    // Before any load there is no source to build an extractor from.
    EXPECT_EQ(e.makeFrameExtractor(), nullptr) << "nothing loaded";

    const auto file = mediaFixture("h264-aac.mp4");
    auto outcome = rig.load(file.string());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    auto extractor = e.makeFrameExtractor();
    ASSERT_NE(extractor, nullptr);
    // The native session has not had three healthy seconds: thumbnails yield, snapshots do not.
    EXPECT_TRUE(e.extractorYieldState()->shouldYield());
    EXPECT_TRUE(awaitWindowTask(extractor->thumbnail(1.0, 160)).isNull());
    const QImage still = awaitWindowTask(extractor->snapshot(1.0, QSizeF(160, 160)));
    // The snapshot fits inside the 160 by 160 box while keeping the frame's shape, which gives 160
    // by 120.
    EXPECT_EQ(still.size(), QSize(160, 120));
    // The extractor is shut down before the next load replaces the source it reads.
    awaitWindowDone(extractor->shutdown());

    // A byte source that cannot be read twice gives no extractor; one that can, gives one.
    const auto bytes = fileContents(file);
    auto once = rig.load(brisen::MediaSource::custom(
        std::make_shared<brisen::DataIOReader>(std::vector<std::uint8_t>(bytes.begin(), bytes.end())),
        std::string("mp4")));
    ASSERT_TRUE(FacadeRig::finish(once));
    EXPECT_EQ(e.makeFrameExtractor(), nullptr);
    auto twice = rig.load(brisen::MediaSource::custom(brisen::FileIOReader::open(file.string())));
    ASSERT_TRUE(FacadeRig::finish(twice));
    auto independent = e.makeFrameExtractor();
    ASSERT_NE(independent, nullptr);
    // The same fitting as above: an 80 by 80 box gives 80 by 60.
    EXPECT_EQ(awaitWindowTask(independent->snapshot(2.0, QSizeF(80, 80))).size(), QSize(80, 60));
    awaitWindowDone(independent->shutdown());
    e.stop();
    EXPECT_FALSE(e.extractorYieldState()->shouldYield()) << "no session after stop: never yield";
}
