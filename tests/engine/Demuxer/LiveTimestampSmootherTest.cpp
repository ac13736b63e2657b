// How a live source's timestamp steps are judged against the clock that plays it: each case
// reads packets of one or two streams at given raw times while the clock stands at given times,
// as the loops that read live sources do, and checks which steps became jumps and whether the
// smoothed timeline runs on without a hole or a step back.
#include "engine/Demuxer/LiveTimestampSmoother.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

using brisen::LiveTimestampSmoother;

namespace {

constexpr int kAudio = 1;
constexpr int kVideo = 0;
constexpr double kAudioStep = 0.02;
constexpr double kVideoStep = 0.04;
// How far ahead of the clock the reader is while it keeps pace with the broadcast.
constexpr double kLead = 0.5;

struct TimedRead {
    int stream;
    double raw;
    double clock; // NaN before the clock runs
};

// `count` packets of `stream` from `raw0` on, read at the pace of the clock `lead` behind them;
// or, in a burst, all at once at one clock (NaN: before the clock started).
void paced(std::vector<TimedRead>& reads, int stream, double raw0, double step, int count, double lead)
{
    for (int i = 0; i < count; ++i) reads.push_back({stream, raw0 + i * step, raw0 + i * step - lead});
}

void burst(std::vector<TimedRead>& reads, int stream, double raw0, double step, int count, double clock)
{
    for (int i = 0; i < count; ++i) reads.push_back({stream, raw0 + i * step, clock});
}

// Six seconds of sound at the pace of the clock, then a piece whose first time is `next`, read
// from the clock's `clockAtNext` on.
std::vector<TimedRead> audioThen(double next, double clockAtNext)
{
    std::vector<TimedRead> reads;
    paced(reads, kAudio, 100.0, kAudioStep, 300, kLead);
    paced(reads, kAudio, next, kAudioStep, 200, next - clockAtNext);
    return reads;
}

const double kLastBefore = 100.0 + 299 * kAudioStep; // 105.98

// Sound and pictures interleaved as a transport stream carries them, whose clock steps by
// `step` at 106 s; the new time's sound comes first, and the last picture of the old time is
// handed out after it (a demuxer ends a picture only when the stream's next one begins), or
// even after the new time's first picture.
std::vector<TimedRead> channelStepping(double step, bool stragglerAfterANewPicture = false)
{
    std::vector<TimedRead> reads;
    for (int i = 0; i < 150; ++i) {
        const double t = 100.0 + i * kVideoStep;
        if (i < 149) reads.push_back({kVideo, t, t - kLead});
        reads.push_back({kAudio, t, t - kLead});
        reads.push_back({kAudio, t + kAudioStep, t + kAudioStep - kLead});
    }
    const double straggler = 100.0 + 149 * kVideoStep;
    for (int i = 0; i < 100; ++i) {
        const double clock = 106.0 + i * kVideoStep - kLead;
        const double t = 106.0 + step + i * kVideoStep;
        reads.push_back({kAudio, t, clock});
        if (i == 0 && !stragglerAfterANewPicture) reads.push_back({kVideo, straggler, clock});
        reads.push_back({kAudio, t + kAudioStep, clock + kAudioStep});
        if (i >= 3) reads.push_back({kVideo, t - 3 * kVideoStep, clock}); // pictures 0.12 s after the sound
        if (i == 3 && stragglerAfterANewPicture) reads.push_back({kVideo, straggler, clock});
    }
    return reads;
}

struct SmoothedRun {
    int jumps = 0;
    // Per stream: the smallest and largest step of the smoothed timeline.
    std::map<int, std::pair<double, double>> steps;
};

SmoothedRun smoothAll(const std::vector<TimedRead>& reads)
{
    LiveTimestampSmoother smoother;
    SmoothedRun out;
    std::map<int, double> previous;
    for (const TimedRead& r : reads) {
        if (smoother.observe(r.stream, r.raw, r.clock)) ++out.jumps;
        const double smoothed = r.raw - smoother.offset();
        if (previous.count(r.stream)) {
            const double step = smoothed - previous[r.stream];
            auto [it, added] = out.steps.try_emplace(r.stream, step, step);
            it->second.first = std::min(it->second.first, step);
            it->second.second = std::max(it->second.second, step);
        }
        previous[r.stream] = smoothed;
    }
    return out;
}

struct StepCase {
    const char* name;
    std::vector<TimedRead> reads;
    // Each jump starts the decoders afresh: a step is one jump, however its packets interleave.
    int jumps;
    // The smoothed timeline's steps, each stream: none back beyond jitter, none forward beyond
    // `largestStep` (plus a picture's step).
    double largestStep;
};

std::vector<StepCase> stepCases()
{
    // Forward 5 s and 12 s while the clock has not started yet (read at once as the open buffered them).
    std::vector<TimedRead> beforeTheClock5s;
    burst(beforeTheClock5s, kAudio, 100.0, kAudioStep, 100, NAN);
    std::vector<TimedRead> beforeTheClock12s = beforeTheClock5s;
    burst(beforeTheClock5s, kAudio, 107.0, kAudioStep, 50, NAN);
    burst(beforeTheClock12s, kAudio, 114.0, kAudioStep, 50, NAN);

    // A still picture every 2 s: at the clock's pace, then eight read at once from what was
    // buffered (after a stall, or at the start).
    std::vector<TimedRead> stills;
    paced(stills, kVideo, 100.0, 2.0, 10, kLead);
    burst(stills, kVideo, 120.0, 2.0, 8, 119.0);

    // A server stalls 4 s and goes on at its live edge; the packet before the stall is handed
    // out only with the first one after it.
    std::vector<TimedRead> stallReadLate = audioThen(kLastBefore + 4.0 + kAudioStep, kLastBefore + 4.0 + kAudioStep - kLead);
    stallReadLate[299].clock += 4.0;

    return {
        // An encoder or relay restart whose clock steps back 5 s: the sound would land 4.5 s
        // behind the clock.
        {"stepBack5s", audioThen(kLastBefore - 5.0 + kAudioStep, kLastBefore + kAudioStep - kLead), 1, kAudioStep},
        // Back by a little more than the reader is ahead of the clock: behind it by a tenth of a
        // second, and as lost as 5 s behind.
        {"stepBack0_6s", audioThen(kLastBefore - 0.6 + kAudioStep, kLastBefore + kAudioStep - kLead), 1, kAudioStep},
        // Forward 5 s with no pause in the data: no 5 s hole.
        {"stepForward5s", audioThen(kLastBefore + 5.0 + kAudioStep, kLastBefore + kAudioStep - kLead), 1,
         kAudioStep},
        {"stepForward1_5s", audioThen(kLastBefore + 1.5 + kAudioStep, kLastBefore + kAudioStep - kLead), 1,
         kAudioStep},
        // Both streams step, sound first and the old time's last picture after it: one timeline.
        {"channelStepsBack5s", channelStepping(-5.0), 1, kVideoStep},
        {"channelStepsForward5s", channelStepping(5.0), 1, kVideoStep},
        {"channelStepsForward4sTheOldPictureAfterANewOne", channelStepping(4.0, true), 1, kVideoStep},
        {"channelStepsBack5sTheOldPictureAfterANewOne", channelStepping(-5.0, true), 1, kVideoStep},
        // What is no jump.
        {"stallThenLiveEdge",
         audioThen(kLastBefore + 4.0 + kAudioStep, kLastBefore + 4.0 + kAudioStep - kLead), 0, 4.0 + kAudioStep},
        {"stallReadLate", stallReadLate, 0, 4.0 + kAudioStep},
        {"jitterBack50ms", audioThen(kLastBefore - 0.05, kLastBefore + kAudioStep - kLead), 0,
         kAudioStep},
        {"stillPicturesReadAhead", stills, 0, 2.0},
        {"forward5sBeforeTheClock", beforeTheClock5s, 0, 5.0 + kAudioStep},
        {"forward12sBeforeTheClock", beforeTheClock12s, 1, kAudioStep},
    };
}

class LiveTimestampSmootherSteps : public ::testing::TestWithParam<StepCase> { };

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

} // namespace

TEST_P(LiveTimestampSmootherSteps, JumpsOnlyWhereTheClockCannotPlayOn)
{
    const StepCase& c = GetParam();
    const SmoothedRun out = smoothAll(c.reads);
    EXPECT_EQ(out.jumps, c.jumps);
    for (const auto& [stream, range] : out.steps) {
        EXPECT_GT(range.first, -LiveTimestampSmoother::kJitterSeconds)
            << "stream " << stream << " steps back " << -range.first << " s on the smoothed timeline";
        EXPECT_LT(range.second, c.largestStep + kVideoStep + 1e-6)
            << "stream " << stream << " leaves a hole of " << range.second << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, LiveTimestampSmootherSteps, ::testing::ValuesIn(stepCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Pictures with B-frames step back in presentation order at every reordered picture; the loops
// judge them in decoding order, where they never do.
TEST(LiveTimestampSmoother, ReorderedPicturesAreJudgedInDecodingOrder)
{
    constexpr double kTimeBase = 1.0 / 90000;
    // Decoding order I P B B P B B ..., 25 pictures a second, the decoding time 2 pictures early.
    const int presentationOrder[] = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 12, 10, 11};
    LiveTimestampSmoother smoother;
    int jumps = 0;
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; i < 13; ++i) {
        packet->pts = std::int64_t(9'000'000 + presentationOrder[i] * 3600);
        packet->dts = std::int64_t(9'000'000 + (i - 2) * 3600);
        const double clock = 100.0 + i * kVideoStep - kLead;
        if (smoother.observe(kVideo, LiveTimestampSmoother::decodeSeconds(*packet, kTimeBase), clock)) ++jumps;
    }
    EXPECT_EQ(jumps, 0);
    // Without a decoding time the presentation time stands in.
    packet->dts = AV_NOPTS_VALUE;
    EXPECT_DOUBLE_EQ(LiveTimestampSmoother::decodeSeconds(*packet, kTimeBase), double(packet->pts) * kTimeBase);
    packet->pts = AV_NOPTS_VALUE;
    EXPECT_TRUE(std::isnan(LiveTimestampSmoother::decodeSeconds(*packet, kTimeBase)));
    av_packet_free(&packet);
}
