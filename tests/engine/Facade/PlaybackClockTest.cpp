/*
 * Checks the values the playback clock publishes: a fresh clock, the live update that works out
 * edge, DVR range, lag and at-edge flag, the host-time update that keeps the buffered position up
 * with the source time, and the two resets. Each field has value(), assignment and sink(). The
 * tests rely on a sink hearing the current value as soon as it subscribes, and then hearing every
 * assignment whether or not the value changed.
 */
#include "engine/Facade/PlaybackClock.h"

#include "platform/Dispatch/SubscriptionBag.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using brisen::PlaybackClock;
using Range = PlaybackClock::ClosedRange;

TEST(PlaybackClock, FreshClockIsAllZero)
{
    PlaybackClock clock;
    EXPECT_EQ(clock.currentTime.value(), 0.0);
    EXPECT_EQ(clock.sourceTime.value(), 0.0);
    EXPECT_EQ(clock.progress.value(), 0.0f);
    EXPECT_EQ(clock.liveEdgeTime.value(), 0.0);
    EXPECT_EQ(clock.seekableLiveRange.value(), std::nullopt);
    EXPECT_FALSE(clock.isAtLiveEdge.value());
    EXPECT_EQ(clock.behindLiveSeconds.value(), 0.0);
    EXPECT_EQ(clock.bufferedPosition.value(), 0.0);
}

TEST(PlaybackClock, LiveUpdates)
{
    // Each row traces one applyLiveUpdate call. The edge is the larger of the reported and
    // previous edges, so 90 against 100 keeps 100. The range runs from the edge minus the window,
    // floored at 0, up to the edge, so 300 − 120 gives 180. A missing or zero-length window gives
    // no range.
    struct Case {
        const char* name;
        double playhead;
        double reportedEdge;
        double previousEdge;
        std::optional<double> window;
        double edge;
        std::optional<Range> range;
        double behind;
        bool atEdge;
    };
    // Behind is the edge minus the playhead, never below 0, so 105 against 100 gives 0. The rows
    // put the at-edge bound at 2 s inclusive: 98 counts as at the edge and 97 does not.
    const Case cases[] = {
        {"at the edge in a DVR window", 99, 100, 0, 120, 100, Range{0, 100}, 1, true},
        {"three seconds behind", 97, 100, 0, 120, 100, Range{0, 100}, 3, false},
        {"exactly two seconds behind", 98, 100, 0, 120, 100, Range{0, 100}, 2, true},
        {"window start past zero", 290, 300, 0, 120, 300, Range{180, 300}, 10, false},
        {"older edge keeps the newer one", 95, 90, 100, 60, 100, Range{40, 100}, 5, false},
        {"no DVR window", 99, 100, 0, std::nullopt, 100, std::nullopt, 1, true},
        {"window of no length", 99, 100, 0, 0.0, 100, std::nullopt, 1, true},
        {"playhead past the edge", 105, 100, 0, 120, 100, Range{0, 100}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackClock clock;
        clock.currentTime = c.playhead;
        EXPECT_EQ(clock.applyLiveUpdate(c.reportedEdge, c.previousEdge, c.window), c.edge);
        EXPECT_EQ(clock.liveEdgeTime.value(), c.edge);
        EXPECT_EQ(clock.seekableLiveRange.value(), c.range);
        EXPECT_EQ(clock.behindLiveSeconds.value(), c.behind);
        EXPECT_EQ(clock.isAtLiveEdge.value(), c.atEdge);
    }
}

TEST(PlaybackClock, LiveUpdatePublishesEveryFieldEvenUnchanged)
{
    PlaybackClock clock;
    plat::SubscriptionBag bag;
    int edges = 0, flags = 0, ranges = 0;
    bag += clock.liveEdgeTime.sink([&](double) { ++edges; });
    bag += clock.isAtLiveEdge.sink([&](bool) { ++flags; });
    bag += clock.seekableLiveRange.sink([&](const std::optional<Range>&) { ++ranges; });
    clock.applyLiveUpdate(100, 0, std::nullopt);
    clock.applyLiveUpdate(100, 100, std::nullopt);
    // Each sink fires three times: once on subscribing, then once per update, even though the
    // second update changes no value.
    EXPECT_EQ(edges, 3);
    EXPECT_EQ(flags, 3);
    EXPECT_EQ(ranges, 3);
}

TEST(PlaybackClock, HostTimeKeepsBufferedAtOrAboveSourceTime)
{
    struct Case {
        const char* name;
        double current, source;
        std::optional<double> buffered;
        double expectedBuffered;
    };
    // When a buffered position is given, the clock keeps the larger of it and the source time, so
    // 4 against 9.5 gives 9.5. Without one it keeps the 7 set before, even though that is below
    // the source time of 10.
    const Case cases[] = {
        {"buffer ahead", 10, 10, 25, 25},
        {"buffer behind the rendered time", 10, 9.5, 4, 9.5},
        {"buffered position not followed", 10, 10, std::nullopt, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackClock clock;
        clock.bufferedPosition = 7;
        clock.applyHostTime(c.current, c.source, c.buffered);
        EXPECT_EQ(clock.currentTime.value(), c.current);
        EXPECT_EQ(clock.sourceTime.value(), c.source);
        EXPECT_EQ(clock.bufferedPosition.value(), c.expectedBuffered);
    }
}

TEST(PlaybackClock, StopResetsAndSubscriberReceivesZero)
{
    PlaybackClock clock;
    std::vector<double> positions;
    auto sub = clock.currentTime.sink([&](double t) { positions.push_back(t); });
    clock.applyHostTime(42, 41, 60);
    clock.progress = 0.5f;
    clock.applyLiveUpdate(100, 0, 120);
    clock.resetInternals();
    clock.resetPosition();
    // The first 0 came on subscribing and 42 came from applyHostTime. Neither the live update nor
    // resetInternals sent a position, so the last 0 is resetPosition's.
    EXPECT_EQ(positions, (std::vector<double>{0, 42, 0}));
    EXPECT_EQ(clock.sourceTime.value(), 0.0);
    EXPECT_EQ(clock.bufferedPosition.value(), 0.0);
    EXPECT_EQ(clock.progress.value(), 0.0f);
    EXPECT_EQ(clock.liveEdgeTime.value(), 0.0);
    EXPECT_EQ(clock.seekableLiveRange.value(), std::nullopt);
    EXPECT_FALSE(clock.isAtLiveEdge.value());
    EXPECT_EQ(clock.behindLiveSeconds.value(), 0.0);

    // a stopped clock still publishes a zero position assigned again
    clock.resetPosition();
    EXPECT_EQ(positions.back(), 0.0);
    // Four entries, not three: assigning the same zero again still reaches the sink.
    EXPECT_EQ(positions.size(), 4u);
}
