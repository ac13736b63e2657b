/*
 * Tests the sampler that reads a LiveTelemetrySource once a second and publishes a LiveTelemetry
 * record. start publishes at once and arms a timer on the given scheduler. Each later tick runs
 * once the fake scheduler's clock passes a second and the Qt event loop delivers it, until stop.
 * Figures come from the demuxer's byte and frame counters on the software backend, and from a
 * player snapshot on the native one, which also feeds the thumbnail gate and a verbose lag line.
 * The sampler keeps no strong hold on the source, so releasing the source ends the ticks.
 */
#include "engine/Diagnostics/LiveTelemetrySampler.h"

#include "engine/Diagnostics/RollingWindow.h"
#include "platform/Dispatch/FakeScheduler.h"
#include "engine/Diagnostics/EngineLog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <limits>
#include <mutex>

using brisen::LiveTelemetry;
using brisen::LiveTelemetrySampler;
using brisen::LiveTelemetrySource;
using brisen::PlaybackBackend;
using namespace std::chrono_literals;

namespace {

// A source whose readings the test sets; it records what the sampler hands back.
struct ScriptedSource final : LiveTelemetrySource {
    // Defaults to the native backend; tests that need the software figures switch it.
    PlaybackBackend backend = PlaybackBackend::native;
    std::int64_t bytes = 0;
    std::int64_t frames = 0;
    std::optional<PlayerSnapshot> player;
    std::vector<LiveTelemetry> published;
    std::vector<std::pair<bool, std::optional<double>>> gateTicks;

    PlaybackBackend playbackBackend() const override { return backend; }
    std::int64_t demuxerBytesFetched() const override { return bytes; }
    std::int64_t softwareFramesEnqueued() const override { return frames; }
    std::optional<PlayerSnapshot> nativePlayer() const override { return player; }
    // Fixed readings that the sampler passes into the published record unchanged.
    double lastAVGapMs() const override { return 12.5; }
    std::optional<std::int64_t> cachedBytes() const override { return 4096; }
    int producerRestartCount() const override { return 2; }
    std::int64_t muxedBytesLifetime() const override { return 777; }
    std::int64_t audioBridgeLiveBytes() const override { return 64; }
    std::int64_t serverBytesSentLifetime() const override { return 5000; }
    int serverRequestCount() const override { return 7; }
    int residentMemoryMB() const override { return 123; }
    // Records what the sampler hands the gate: whether the backend is native, and the forward
    // buffer in seconds.
    void recordThumbnailGateTick(bool native, std::optional<double> fwd) override
    {
        gateTicks.emplace_back(native, fwd);
    }
    void publishTelemetry(const LiveTelemetry& t) override { published.push_back(t); }
};

// Verbose lines reach only the system-log sink: collects the sink's lines while alive.
class VerboseLines {
public:
    // The sink is swapped for this object's lifetime; recorder_ is declared before previous_, so
    // it already exists when setSink runs in the initializer list.
    VerboseLines()
        : recorder_(std::make_shared<Recorder>())
        , previous_(brisen::EngineLog::setSink(recorder_))
    {
    }
    ~VerboseLines() { brisen::EngineLog::setSink(previous_); }
    // Returns the lines that start with the prefix, in arrival order, copied under the recorder's
    // lock.
    std::vector<std::string> matching(const std::string& prefix) const
    {
        std::lock_guard guard(recorder_->mutex);
        std::vector<std::string> out;
        for (const auto& l : recorder_->lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

private:
    struct Recorder final : brisen::EngineLog::Sink {
        std::mutex mutex;
        std::vector<std::string> lines;
        void write(brisen::EngineLog::Category, brisen::EngineLog::Level, const std::string& message) override
        {
            std::lock_guard guard(mutex);
            lines.push_back(message);
        }
    };
    std::shared_ptr<Recorder> recorder_;
    std::shared_ptr<brisen::EngineLog::Sink> previous_;
};

// A player item that plays at rate 1, keeps up and is ready for display; only the time and the end
// of the loaded range vary.
LiveTelemetrySource::PlayerSnapshot playerAt(double time, double loadedEnd)
{
    LiveTelemetrySource::PlayerSnapshot p;
    p.hasItem = true;
    p.currentTime = time;
    p.rate = 1.0f;
    p.timeControl = "playing";
    p.waitReason = "-";
    p.likelyToKeepUp = true;
    p.lastLoadedRangeEnd = loadedEnd;
    p.layerReadyForDisplay = true;
    return p;
}

// Members are built in declaration order, so the scheduler and the source exist before create
// receives them.
struct SamplerRig {
    plat::FakeScheduler scheduler;
    std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
    std::shared_ptr<LiveTelemetrySampler> sampler = LiveTelemetrySampler::create(source, scheduler);

    // One more second: the next tick, delivered on the main thread.
    void second()
    {
        // Advancing the clock only queues the tick; processEvents delivers it on the main thread,
        // so both steps are needed before anything is published.
        scheduler.advance(1s);
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(RollingWindow, HoldsTheLastCapacitySamples)
{
    // Capacity 3: the fourth push drops the oldest value, so the sum becomes 2 + 3 + 10 = 15.
    brisen::RollingWindow<std::int64_t> window(3);
    EXPECT_EQ(window.sum(), 0);
    window.push(1);
    window.push(2);
    EXPECT_EQ(window.count(), 2u);
    EXPECT_EQ(window.sum(), 3);
    window.push(3);
    window.push(10); // overwrites the 1
    EXPECT_EQ(window.count(), 3u);
    EXPECT_EQ(window.sum(), 15);
    window.reset();
    EXPECT_EQ(window.count(), 0u);
    EXPECT_EQ(window.sum(), 0);
}

TEST(LiveTelemetrySampler, TicksAtOnceThenEverySecondOnTheSchedulersClock)
{
    SamplerRig rig;
    rig.source->backend = PlaybackBackend::software;
    rig.sampler->start();
    // start publishes once at once, before any time has passed.
    ASSERT_EQ(rig.source->published.size(), 1u);
    // The first tick holds one byte sample: no instant bitrate yet, an average of 0.
    EXPECT_FALSE(rig.source->published[0].instantBitrateMbps);
    EXPECT_EQ(rig.source->published[0].averageBitrateMbps, 0.0);
    // 999 ms falls short of a tick, so nothing new is published.
    rig.scheduler.advance(999ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.source->published.size(), 1u);
    rig.second();
    rig.second();
    EXPECT_EQ(rig.source->published.size(), 3u);
    // After stop, a further second publishes nothing.
    rig.sampler->stop();
    rig.second();
    EXPECT_EQ(rig.source->published.size(), 3u);
}

TEST(LiveTelemetrySampler, BitratesComeFromTheDemuxersByteCount)
{
    SamplerRig rig;
    rig.source->backend = PlaybackBackend::software;
    rig.source->bytes = 1'000'000;
    // The value at start is the baseline; only growth after it counts.
    rig.sampler->start();         // counts from here
    rig.source->bytes += 250'000; // 2 Mbit in the first second
    rig.second();
    const auto& t = rig.source->published.back();
    ASSERT_TRUE(t.instantBitrateMbps);
    // The window holds the first tick's sample of 0 and 250,000 bytes × 8 = 2 Mbit, so the mean is
    // 1.0; the average, 2 Mbit over the one second elapsed, is 2.0.
    EXPECT_DOUBLE_EQ(*t.instantBitrateMbps, 1.0); // (0 + 2 Mbit) over two samples
    EXPECT_DOUBLE_EQ(*t.averageBitrateMbps, 2.0);
    // On the software backend, network throughput mirrors the instant bitrate, and the transferred
    // bytes are the demuxer's raw count.
    EXPECT_EQ(t.networkThroughputMbps, t.instantBitrateMbps);
    EXPECT_EQ(t.networkTransferredBytes, 1'250'000);
    EXPECT_EQ(t.demuxerBytesFetched, 1'250'000);
    // A new demuxer counts from 0: a delta of 0, never a negative one.
    rig.source->bytes = 10;
    // The count falls from 1,250,000 to 10, and the delta is clamped to 0. The window then holds
    // 0, 2 and 0 Mbit, so the mean is 2/3.
    rig.second();
    EXPECT_DOUBLE_EQ(*rig.source->published.back().instantBitrateMbps, 2.0 / 3.0);
}

TEST(LiveTelemetrySampler, SoftwareFramesPerSecondOverTheWindow)
{
    SamplerRig rig;
    rig.source->backend = PlaybackBackend::software;
    rig.sampler->start();
    // The first tick has no frame delta yet, so there is no rate.
    EXPECT_FALSE(rig.source->published.back().observedFps);
    for (int i = 0; i < 12; ++i) {
        rig.source->frames += 25;
        rig.second();
    }
    // 25 new frames each second give 25 fps; the software path has no forward buffer and no
    // dropped-frame count.
    EXPECT_DOUBLE_EQ(*rig.source->published.back().observedFps, 25.0);
    EXPECT_FALSE(rig.source->published.back().forwardBufferSeconds);
    EXPECT_FALSE(rig.source->published.back().droppedFrameCount);
    // The counters every backend reports.
    const auto& t = rig.source->published.back();
    EXPECT_EQ(t.cachedBytes, 4096);
    EXPECT_EQ(t.producerRestartCount, 2);
    EXPECT_EQ(t.muxedBytesLifetime, 777);
    EXPECT_EQ(t.audioBridgeLiveBytes, 64);
    EXPECT_EQ(t.serverBytesSentLifetime, 5000);
    EXPECT_EQ(t.serverRequestCount, 7);
    EXPECT_EQ(t.rssMb, 123);
}

TEST(LiveTelemetrySampler, NativeFiguresComeFromThePlayerAndFeedTheThumbnailGate)
{
    struct Case {
        double time;
        double loadedEnd;
        std::optional<double> forward;
    };
    // The forward buffer is the loaded end minus the time: 2.9 and 3.0 here. It is clamped to 0
    // when the end lies behind the clock, and none when the end is infinite.
    for (const Case c : {Case{10.0, 12.9, 2.9}, Case{10.0, 13.0, 3.0}, Case{10.0, 8.0, 0.0},
                         Case{10.0, std::numeric_limits<double>::infinity(), std::nullopt}}) {
        SamplerRig rig;
        rig.source->player = playerAt(c.time, c.loadedEnd);
        rig.sampler->start();
        const auto& t = rig.source->published.back();
        ASSERT_EQ(t.forwardBufferSeconds.has_value(), c.forward.has_value()) << c.loadedEnd;
        if (c.forward) {
            EXPECT_NEAR(*t.forwardBufferSeconds, *c.forward, 1e-9);
        }
        // The gap comes straight from lastAVGapMs.
        EXPECT_EQ(t.avSyncGapMs, 12.5);
        ASSERT_EQ(rig.source->gateTicks.size(), 1u);
        // A single gate tick comes at start, marked native, and carries exactly the forward buffer
        // that was published.
        EXPECT_TRUE(rig.source->gateTicks[0].first);
        EXPECT_EQ(rig.source->gateTicks[0].second, t.forwardBufferSeconds);
    }
}

TEST(LiveTelemetrySampler, AccessLogFiguresOfTheLatestEvent)
{
    SamplerRig rig;
    auto player = playerAt(5, 20);
    player.hasAccessEvent = true;
    // A negative drop count means unknown and gives none.
    player.droppedFrames = -1; // unknown
    player.observedBitrate = 4'000'000;
    player.bytesTransferred = 900;
    rig.source->player = player;
    rig.sampler->start();
    const auto& t = rig.source->published.back();
    EXPECT_FALSE(t.droppedFrameCount);
    // The access log's bitrate is in bits per second, so 4,000,000 gives 4.0 Mbps.
    EXPECT_EQ(t.networkThroughputMbps, 4.0);
    EXPECT_EQ(t.networkTransferredBytes, 900);
    // No player item: all three none.
    rig.source->player.reset();
    // With no player item, the figures taken from the snapshot are gone on the next tick.
    rig.second();
    EXPECT_FALSE(rig.source->published.back().networkTransferredBytes);
    EXPECT_FALSE(rig.source->published.back().forwardBufferSeconds);
}

TEST(LiveTelemetrySampler, TheLagLineOfTheNativePath)
{
    VerboseLines log;
    SamplerRig rig;
    auto player = playerAt(12.34, 36.84);
    player.droppedFramesSum = 3;
    player.stallCount = 1;
    rig.source->player = player;
    rig.sampler->start();
    // The second snapshot moves the clock on by one second and adds two dropped frames.
    player.currentTime = 13.34;
    player.droppedFramesSum = 5;
    rig.source->player = player;
    rig.second();
    const auto lines = log.matching("[LagDiag] ");
    ASSERT_EQ(lines.size(), 2u);
    // First line: there is no earlier clock, so dclk is -. fwd = 36.84 - 12.34 = 24.5, drop shows
    // the sum 3 and its rise of 3 from 0, and restarts is the source's fixed 2.
    EXPECT_EQ(lines[0],
              "[LagDiag] clk=12.34 dclk=- tcs=playing rate=1.00 wait=- fwd=24.5 keepUp=y empty=n "
              "drop=3+3 stall=1 ready=y thermal=unknown net=- restarts=2");
    // Second line: dclk = 13.34 - 12.34 = 1.00, and fwd falls to 23.5 with the same loaded end.
    // drop=5+2 shows the new sum and its rise since the first tick.
    EXPECT_EQ(lines[1],
              "[LagDiag] clk=13.34 dclk=1.00 tcs=playing rate=1.00 wait=- fwd=23.5 keepUp=y empty=n "
              "drop=5+2 stall=1 ready=y thermal=unknown net=0.0 restarts=2");
}

TEST(LiveTelemetrySampler, ASourceThatIsGoneEndsTheTicks)
{
    SamplerRig rig;
    rig.sampler->start();
    const auto count = rig.source->published.size();
    // A weak pointer checks the sampler's hold: once the rig drops its own pointer the source must
    // be gone, proving the sampler kept no strong reference.
    std::weak_ptr<ScriptedSource> weak = rig.source;
    rig.source.reset();
    EXPECT_TRUE(weak.expired());
    rig.second(); // must not touch the released source
    // The count was taken right after start: exactly the one immediate publish.
    EXPECT_EQ(count, 1u);
}
