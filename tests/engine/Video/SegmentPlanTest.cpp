#include "engine/Demuxer/Demuxer.h"
#include "engine/Video/Producer/SegmentPlan.h"
#include "engine/Video/Producer/VODSegmentCutter.h"
#include "engine/Video/Producer/VODTimeline.h"

#include "tests/engine/Video/MediaInput.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <memory>

using namespace brisen;
using vezl::test::EngineLogCapture;
using vezl::test::HttpAnswer;
using vezl::test::HttpGate;
using vezl::test::HttpRequestRecord;
using vezl::test::mediaFixture;
using vezl::test::MediaInput;
using vezl::test::TestHttpServer;

namespace {

constexpr AVRational k90k{1, 90000};
constexpr AVRational kMs{1, 1000};

std::vector<int64_t> indexedKeyframes(AVStream* stream)
{
    std::vector<int64_t> keyframes;
    for (int i = 0; i < avformat_index_get_entries_count(stream); ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(stream, i);
        if (e->flags & AVINDEX_KEYFRAME) keyframes.push_back(e->timestamp);
    }
    return keyframes;
}

} // namespace

TEST(SegmentPlan, TrustsAKeyframeIndexOnlyWithEnoughCoverageAndNoWideGap)
{
    struct Case {
        const char* name;
        std::vector<int64_t> keyframes;
        AVRational tb;
        double duration;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"worked example", {0, 90000, 180000, 360000, 450000}, k90k, 6.0, true},
        {"unsorted", {450000, 0, 360000, 90000, 180000}, k90k, 6.0, true},
        {"3.5 s coverage", {0, 1000, 3500}, kMs, 10.0, false},
        {"31 s gap", {0, 31000, 33000}, kMs, 40.0, false},
        {"30 s gap", {0, 30000, 33000}, kMs, 40.0, true},
        {"one keyframe", {0}, kMs, 40.0, false},
        {"no duration", {0, 5000}, kMs, 0.0, false},
        {"bad time base", {0, 5000}, {0, 1}, 10.0, false},
        // An index that stops short of the source's end: the stretch after it is a gap too.
        {"ends 31 s before the end", {0, 2000, 4000, 6000}, kMs, 37.0, false},
        {"ends 30 s before the end", {0, 2000, 4000, 6000}, kMs, 36.0, true},
        {"half of a 90 s source", {0, 20000, 40000, 45000}, kMs, 90.0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SegmentPlan::keyframeIndexIsTrustworthy(c.keyframes, c.tb, c.duration, 30.0, 4.0), c.trusted)
            << c.name;
}

TEST(SegmentPlan, KeyframePlansEndEachSegmentAtTheFirstKeyframeOnTheFourSecondGrid)
{
    const auto plan = SegmentPlan::buildKeyframeSegmentPlan({0, 90000, 180000, 360000, 450000}, k90k, 6.0);
    EXPECT_EQ(plan, (std::vector<Segment>{{0, 360000, 0.0, 4.0, false}, {360000, 540000, 4.0, 2.0, false}}));

    // Keyframes every 10 s: every keyframe ends a segment.
    const auto tens = SegmentPlan::buildKeyframeSegmentPlan({0, 10000, 20000, 30000}, kMs, 35.0);
    ASSERT_EQ(tens.size(), 4u);
    EXPECT_EQ(tens[1], (Segment{10000, 20000, 10.0, 10.0, false}));
    EXPECT_EQ(tens[3], (Segment{30000, 35000, 30.0, 5.0, false}));

    // After a long gap every keyframe ends a segment until the plan is back on the grid;
    // equal keyframes give 0.001-second segments.
    const auto gap = SegmentPlan::buildKeyframeSegmentPlan({0, 13000, 14000, 14000, 17000}, kMs, 18.0);
    ASSERT_EQ(gap.size(), 5u);
    EXPECT_EQ(gap[0].endPts, 13000);
    EXPECT_EQ(gap[1].endPts, 14000);
    EXPECT_EQ(gap[2].durationSeconds, 0.001);
    EXPECT_EQ(gap[3].endPts, 17000);
    EXPECT_EQ(gap[4].endPts, 18000);

    EXPECT_TRUE(SegmentPlan::buildKeyframeSegmentPlan({0}, kMs, 5.0).empty());
}

TEST(SegmentPlan, UniformPlansStrideFourSecondsFromTheFirstPts)
{
    struct Case {
        double duration;
        std::vector<double> durations;
    };
    // A remainder under 2 s (the audio running on past the video) joins the last full segment.
    for (const auto& c : std::vector<Case>{{10.0, {4, 4, 2}},
                                           {8.0, {4, 4}},
                                           {0.5, {0.5}},
                                           {0.0, {}},
                                           {8.448, {4, 4.448}},
                                           {4.5, {4.5}},
                                           {9.999, {4, 5.999}}}) {
        const auto plan = SegmentPlan::buildUniformSegmentPlan(kMs, c.duration, 0);
        ASSERT_EQ(plan.size(), c.durations.size()) << c.duration;
        for (size_t i = 0; i < plan.size(); ++i) {
            EXPECT_DOUBLE_EQ(plan[i].durationSeconds, c.durations[i]);
            EXPECT_DOUBLE_EQ(plan[i].startSeconds, 4.0 * double(i));
        }
    }
    EXPECT_EQ(SegmentPlan::buildUniformSegmentPlan(kMs, 10.0, 1000)[1].startPts, 5000);
    const auto folded = SegmentPlan::buildUniformSegmentPlan(kMs, 8.448, 1000);
    ASSERT_EQ(folded.size(), 2u);
    EXPECT_EQ(folded[1].startPts, 5000);
    EXPECT_EQ(folded[1].endPts, 9448);
}

TEST(SegmentPlan, FindsTheSegmentOfAPlaylistTimeByBisection)
{
    const auto plan = SegmentPlan::buildUniformSegmentPlan(kMs, 12.0, 0);
    struct Case {
        double seconds;
        int index;
    };
    for (const auto& c : std::vector<Case>{{3.999, 0}, {4.0, 1}, {100, 2}, {-5, 0}, {8.0, 2}})
        EXPECT_EQ(SegmentPlan::segmentIndexForPlaylistTime(plan, c.seconds), c.index) << c.seconds;
    EXPECT_EQ(SegmentPlan::segmentIndexForPlaylistTime({}, 3), 0);
}

TEST(SegmentPlan, PlansRealFilesFromTheirIndexOrOnAUniformGrid)
{
    // An MP4 sync-sample index with one 35-second gap: not trusted at 30 s, so the plan is uniform.
    MediaInput gap(mediaFixture("h264-keygap.mp4"));
    const int v = gap.best(AVMEDIA_TYPE_VIDEO);
    AVStream* stream = gap.stream(v);
    const auto keyframes = indexedKeyframes(stream);
    ASSERT_EQ(keyframes.size(), 2u);
    const double duration = double(gap.ctx()->duration) / AV_TIME_BASE;
    EXPECT_FALSE(SegmentPlan::keyframeIndexIsTrustworthy(keyframes, stream->time_base, duration, 30.0, 4.0));
    EXPECT_EQ(SegmentPlan::buildUniformSegmentPlan(stream->time_base, duration, keyframes[0]).size(), 10u);
    // Trusted with a wider limit, the keyframe plan follows the index.
    ASSERT_TRUE(SegmentPlan::keyframeIndexIsTrustworthy(keyframes, stream->time_base, duration, 40.0, 4.0));
    const auto plan = SegmentPlan::buildKeyframeSegmentPlan(keyframes, stream->time_base, duration);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_NEAR(plan[0].durationSeconds, 35.0, 0.05);
    EXPECT_EQ(plan[1].startPts, keyframes[1]);

    // MPEG-TS has no index at all.
    MediaInput ts(mediaFixture("h264-aac.ts"));
    EXPECT_FALSE(SegmentPlan::keyframeIndexIsTrustworthy(indexedKeyframes(ts.stream(ts.best(AVMEDIA_TYPE_VIDEO))), k90k,
                                                         3.0, 30.0, 4.0));
}

TEST(VODSegmentCutter, MovesOnlyOnKeyframesAndStopsAtTheLastPlannedSegment)
{
    VODSegmentCutter cutter{{0, 4000, 8000, 10000}, 0, 0};
    struct Step {
        int64_t pts;
        bool key;
        int index;
    };
    const std::vector<Step> steps = {{3999, true, 0}, {4000, true, 1},  {8000, false, 1},
                                     {9500, true, 2}, {12000, true, 2}, {std::numeric_limits<int64_t>::min(), true, 2}};
    for (const auto& s : steps) EXPECT_EQ(cutter.index(s.pts, s.key), s.index) << s.pts;

    // A keyframe that jumps several boundaries crosses them all at once; a cursor from a later
    // base index counts in plan indices.
    VODSegmentCutter jump{{4000, 8000, 12000, 16000, 20000}, 1, 1};
    EXPECT_EQ(jump.index(13000, true), 3);
    EXPECT_EQ(jump.index(30000, true), 4);
}

// The session's timeline of real files: an index that covers only what a seek into the middle
// read (Matroska without Cues, FFmpeg's FLV) is not trusted, so no segment takes the rest of the
// source; sources whose timestamps start elsewhere (an MPEG-TS whose timestamps wrapped early
// starts before 0) are planned on the demuxer's timeline from zero; audio running on past the
// video adds no segment of its own.
TEST(VODTimeline, PlansRealFilesFromTheirStartWithBoundedSegments)
{
    struct Case {
        const char* fixture;
        bool keyframeAligned;
        double startSeconds; // the container's start
    };
    // An MPEG-TS has no keyframe index: what FFmpeg's timestamp search leaves in it are the
    // places it probed, whatever their frames.
    const Case cases[] = {
        {"h264-aac-10s.mp4", true, 0.0},
        {"h264-bframes-aac.mp4", true, 0.0},
        {"h264-aac-88s-nocues.mkv", false, 0.0},
        {"h264-aac-88s.flv", false, 0.0},
        {"h264-aac-wrap.ts", false, -12.34},
        {"h264-aac-overhang.ts", false, 1.4},
        {"h264-aac-offset-10s.ts", false, 3601.38},
        {"h264-aac-vfr.mp4", true, 0.0},
        {"h264-keygap.mp4", false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        Demuxer demuxer;
        demuxer.open(mediaFixture(c.fixture).string(), {}, false);
        AVFormatContext* ctx = demuxer.formatContext();
        const int v = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ASSERT_GE(v, 0);
        const AVStream* video = ctx->streams[v];
        const double duration = double(ctx->duration) / AV_TIME_BASE;
        const auto timeline = VODTimeline::build(demuxer, v, duration, 10.0, 30.0);
        EXPECT_NEAR(double(demuxer.timelineStart()) / AV_TIME_BASE, c.startSeconds, 0.05);
        ASSERT_FALSE(timeline.plan.empty());
        const double tb = av_q2d(video->time_base);
        // The plan starts where the video does, near zero, and covers the source.
        const int64_t videoStart = video->start_time - demuxer.timelineStartTicks(v);
        EXPECT_NEAR(double(timeline.plan.front().startPts) * tb, double(videoStart) * tb, 0.1);
        EXPECT_NEAR(double(videoStart) * tb, 0.0, 0.1);
        EXPECT_EQ(timeline.firstKeyframePts, timeline.plan.front().startPts);
        double total = 0;
        for (const auto& segment : timeline.plan) {
            total += segment.durationSeconds;
            EXPECT_LE(segment.durationSeconds, 36.0) << "segment at " << segment.startSeconds << " s";
            if (!c.keyframeAligned) {
                EXPECT_LT(segment.durationSeconds, 6.0) << "segment at " << segment.startSeconds;
            }
        }
        EXPECT_NEAR(total, duration, 0.05);
        // Keyframe-aligned plans start each segment on an indexed keyframe; the grid every 4 s,
        // its last segment never a sliver (the audio's overhang past the video).
        const auto keyframes = demuxer.indexedKeyframes(v);
        for (size_t i = 0; i < timeline.plan.size(); ++i) {
            if (c.keyframeAligned) {
                EXPECT_NE(std::find(keyframes.begin(), keyframes.end(), timeline.plan[i].startPts), keyframes.end());
            } else {
                EXPECT_DOUBLE_EQ(timeline.plan[i].startSeconds, 4.0 * double(i));
            }
        }
        if (!c.keyframeAligned) {
            EXPECT_GE(timeline.plan.back().durationSeconds, SegmentPlan::kFoldedTailSeconds);
        }
        // Every segment starts before the video ends.
        if (video->duration != AV_NOPTS_VALUE) {
            EXPECT_LT(timeline.plan.back().startPts, videoStart + video->duration);
        }
    }
}

// Recordings joined end to end (the second one's clock starts earlier) are planned on one running
// timeline, read once within the scan's bound; past that bound the plan stays on the container's
// timeline. A join whose clock goes back far enough to look like a wrap leaves a duration the file
// cannot hold; one that goes back a little, or not at all (two recordings of the same times), does
// not, and is found by sampling, from a file as from a server. An ordinary transport stream, one
// whose clock wraps inside it or starts late, keeps the container's timeline.
TEST(VODTimeline, JoinedRecordingsArePlannedOnOneRunningTimelineWithinTheScansBound)
{
    struct Case {
        const char* fixture;
        bool overHttp; // from a loopback server, which gives the length and serves ranges
        double scanTimeout;
        bool implausible;
        double seconds; // what the plan lasts; 0: the container's duration
    };
    const Case cases[] = {
        {"h264-aac-joined.ts", false, 30.0, true, 20.0},
        {"h264-aac-joined.ts", false, 0.0, true, 0},
        {"h264-aac-joined-overlap.ts", false, 30.0, false, 20.0},
        {"h264-aac-joined-overlap.ts", true, 30.0, false, 20.0},
        {"h264-aac-joined-30s.ts", true, 30.0, false, 30.0},
        {"h264-aac-10s.ts", false, 30.0, false, 0},
        {"h264-aac-10s.ts", true, 30.0, false, 0},
        {"h264-aac-wrap.ts", false, 30.0, false, 0},
        {"h264-aac-offset-10s.ts", false, 30.0, false, 0},
    };
    TestHttpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + (c.overHttp ? " over http" : "") + " scan bound " +
                     std::to_string(c.scanTimeout));
        EngineLogCapture log;
        Demuxer demuxer;
        const auto file = mediaFixture(c.fixture);
        server.serve("/" + file.filename().string(), HttpAnswer::fromFile(file, "video/mp2t"));
        demuxer.open(c.overHttp ? server.url("/" + file.filename().string()) : file.string(), {}, false);
        AVFormatContext* ctx = demuxer.formatContext();
        const int v = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ASSERT_GE(v, 0);
        EXPECT_EQ(TimestampJoins::durationImplausible(ctx, ctx->streams[v]), c.implausible);
        const double duration = double(ctx->duration) / AV_TIME_BASE;
        const auto timeline = VODTimeline::build(demuxer, v, duration, 10.0, c.scanTimeout);
        EXPECT_EQ(timeline.joins != nullptr, c.seconds > 0);
        EXPECT_EQ(log.matching("[HLSRemuxSession] join scan gave up").size(),
                  c.implausible && c.seconds == 0 ? 1u : 0u);
        double total = 0;
        for (const auto& segment : timeline.plan) total += segment.durationSeconds;
        EXPECT_NEAR(total, c.seconds > 0 ? c.seconds : duration, 0.3);
    }
}

// A remote source too large to read whole at once is sampled only when what its open fetched
// calls for it (a sample costs a request and a block of the reader): a later recording of
// another bitrate shows at its end, recordings over the same times in bytes that outlast the
// duration, a clock that went back far in a duration the file cannot hold. An ordinary one is
// not.
TEST(TimestampJoins, ARemoteSourceIsSampledWhenItsHeadOrEndCallsForIt)
{
    struct Case {
        const char* fixture;
        bool suspect;
    };
    const Case cases[] = {
        {"h264-aac-joined-lighter-40s.ts", true},
        {"mpeg2-joined-lighter-40s.ts", true},
        {"h264-aac-joined-30s.ts", true},
        {"mpeg2-joined-30s.ts", true},
        {"h264-aac-10s.ts", false},
        {"h264-aac-offset-10s.ts", false},
    };
    TestHttpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto file = mediaFixture(c.fixture);
        server.serve("/" + file.filename().string(), HttpAnswer::fromFile(file, "video/mp2t"));
        Demuxer demuxer;
        demuxer.open(server.url("/" + file.filename().string()), {}, false);
        AVFormatContext* ctx = demuxer.formatContext();
        const int v = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ASSERT_GE(v, 0);
        EXPECT_EQ(TimestampJoins::suspect(demuxer, v), c.suspect);
    }
}

// The whole read of a remote recording small enough for it keeps to its time also when the
// server stops sending half way through (the reader's own patience with a stalled answer runs
// far longer: fifteen seconds for a block), and the source reads on once the server sends again.
TEST(TimestampJoins, AReadStalledByItsServerEndsInItsTimeAndLeavesTheSourceReadable)
{
    const auto file = mediaFixture("h264-aac-10s.ts");
    const uint64_t size = std::filesystem::file_size(file);
    auto gate = std::make_shared<HttpGate>();
    std::atomic<bool> armed{true};
    TestHttpServer server;
    // While armed, an answer from the first quarter stalls: a connection three quarters in, a
    // block (a bounded range) half way in. The open's connection stalls, and its reader moves on
    // past that point to the end; the whole read from the start reaches the middle and waits.
    server.handle("/movie.ts", [&](const HttpRequestRecord& request) {
        auto answer = HttpAnswer::fromFile(file, "video/mp2t");
        const auto range = request.range();
        const uint64_t first = range ? range->first.value_or(0) : 0;
        const bool block = range && range->last;
        if (armed && first < size / 4) answer.stallAfter((block ? size / 2 : size * 3 / 4) - first, gate);
        return answer;
    });
    Demuxer demuxer;
    Demuxer::NetworkSettings network;
    network.readerTimings.stallWait = std::chrono::milliseconds(1000);
    demuxer.setNetworkSettings(network);
    demuxer.open(server.url("/movie.ts"), {}, false);
    AVFormatContext* ctx = demuxer.formatContext();
    const int v = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(v, 0);

    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(TimestampJoins::find(demuxer, v, 0.5), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500));

    armed = false;
    gate->open();
    ASSERT_TRUE(demuxer.seekToByte(0));
    int64_t last = -1;
    for (;;) {
        DemuxerPacket packet;
        ASSERT_NO_THROW(packet = demuxer.readPacket());
        if (!packet) break;
        if (packet->pos >= 0) last = packet->pos;
    }
    EXPECT_GT(last, int64_t(size * 9 / 10));
}

// A joined recording of 14 MB over a 4 Mbit/s link with 50 ms before each answer (it cannot be
// read whole within the scan's 30 s): its join is found with small reads, the timeline runs the
// whole 60 s, a seek three quarters in lands in the later recording near its time, and one just
// past the join reads from the join. When the server stops answering for the later 60 % of the
// file, the bound cuts the scan off: it still gives a timeline of about the file's length from
// the places it read, never the hours (or nothing) FFmpeg reads from the step back.
TEST(TimestampJoins, AJoinedFileASlowLinkCannotBringWholeIsFoundWithSmallReads)
{
    struct Case {
        const char* fixture;
        double bound;
        bool laterAnswered; // else answers from 40 % of the file on never come
    };
    const Case cases[] = {
        {"h264-aac-joined-14mb.ts", 30.0, true},
        {"mpeg2-joined-14mb.ts", 30.0, true},
        {"h264-aac-joined-14mb.ts", 4.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + (c.laterAnswered ? "" : ", cut off"));
        const auto file = mediaFixture(c.fixture);
        const auto size = std::filesystem::file_size(file);
        auto never = std::make_shared<HttpGate>();
        TestHttpServer server;
        server.handle("/joined.ts", [&](const HttpRequestRecord& request) {
            auto answer = HttpAnswer::fromFile(file, "video/mp2t").throttled(500'000);
            const auto range = request.range();
            const uint64_t first = range ? range->first.value_or(0) : 0;
            if (!c.laterAnswered && first >= size * 2 / 5 && first < size - 1'000'000) return answer.stallBeforeHead(never);
            return answer.stallBeforeHead(std::chrono::milliseconds(50));
        });
        Demuxer demuxer;
        demuxer.open(server.url("/joined.ts"), {}, false);
        AVFormatContext* ctx = demuxer.formatContext();
        const int v = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ASSERT_GE(v, 0);
        // FFmpeg reads no usable length: hours from the step back, or none where the end it read held no time.
        EXPECT_TRUE(ctx->duration <= 0 || double(ctx->duration) / AV_TIME_BASE > 3600.0) << ctx->duration;
        const auto began = std::chrono::steady_clock::now();
        const auto joins = TimestampJoins::find(demuxer, v, c.bound);
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        never->open();
        EXPECT_LT(spent, c.bound + 3.0) << "the bound holds";
        ASSERT_NE(joins, nullptr);
        const double unit = av_q2d(joins->videoTimeBase);
        const double length = double(joins->endPts - joins->firstPts) * unit;
        if (!c.laterAnswered) {
            EXPECT_NEAR(length, 60.0, 15.0);
            continue;
        }
        EXPECT_NEAR(length, 60.0, 0.5);
        ASSERT_EQ(joins->pieces.size(), 2u);
        // The join lies half way through the bytes (the recordings have the same constant rate).
        EXPECT_NEAR(double(joins->pieces[1].position) / double(size), 0.5, 0.02);
        const int64_t target = joins->firstPts + int64_t(45.0 / unit);
        const auto position = joins->positionOf(target);
        ASSERT_TRUE(position.has_value());
        ASSERT_TRUE(demuxer.seekToByte(*position));
        double first = -1;
        bool key = false;
        for (int n = 0; n < 20000 && !key; ++n) {
            DemuxerPacket packet = demuxer.readPacket();
            ASSERT_TRUE(packet);
            if (packet->stream_index != v || packet->pts == AV_NOPTS_VALUE) continue;
            joins->place(packet.get(), ctx->streams[v]->time_base, packet->pos);
            key = packet->flags & AV_PKT_FLAG_KEY;
            if (first < 0 || key) first = double(packet->pts - joins->firstPts) * unit;
        }
        EXPECT_GT(first, 40.0) << "a keyframe shortly before the target";
        EXPECT_LE(first, 45.0);
        // Half a second past the join, reading starts where the later recording does: the lead
        // a target among sampled places is given would read the end of the recording before it,
        // which over the slow link holds the first picture back by seconds.
        const auto fromJoin = joins->positionOf(joins->pieces[1].start + int64_t(0.5 / unit));
        ASSERT_TRUE(fromJoin.has_value());
        EXPECT_EQ(*fromJoin, joins->pieces[1].position) << "the join lies at " << joins->pieces[1].position;
    }
}
