#include "engine/Audio/AudioOutput.h"

#include "engine/Decoder/AudioDecoder.h"
#include "engine/Decoder/VideoFrame.h"
#include "engine/Renderer/SampleBufferRenderer.h"
#include "platform/Dispatch/FakeClock.h"
#include "platform/Media/NullAudioSink.h"
#include "platform/Media/VideoSurface.h"
#include "tests/engine/Decoder/DecoderTestKit.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using brisen::AudioOutput;
using brisen::AudioSampleBuffer;
using namespace std::chrono_literals;

namespace {

// Polls `done` in real time (the output's own thread does the work) for at most 10 s.
bool eventually(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return done();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::deque<AudioSampleBuffer> decodedTone(const std::string& fixture)
{
    vezl::test::OpenedMedia media(vezl::test::mediaFixture(fixture), AVMEDIA_TYPE_AUDIO);
    EXPECT_TRUE(media.ok());
    brisen::AudioDecoder decoder;
    decoder.open(media.stream());
    std::deque<AudioSampleBuffer> buffers;
    media.forEachPacket([&](AVPacket* packet) {
        for (auto& buffer : decoder.decode(packet)) buffers.push_back(std::move(buffer));
    });
    for (auto& buffer : decoder.drain()) buffers.push_back(std::move(buffer));
    return buffers;
}

// An output on the null sink over a fake clock, fed from a queue of decoded buffers; time only
// moves when the test advances it, and each step waits until the output has refilled the device.
struct OutputRig {
    plat::FakeClock clock;
    plat::NullAudioSink* sink = nullptr;
    std::unique_ptr<AudioOutput> output;
    std::deque<AudioSampleBuffer> pending;

    OutputRig()
    {
        auto owned = std::make_unique<plat::NullAudioSink>(clock);
        sink = owned.get();
        output = std::make_unique<AudioOutput>(std::move(owned), clock, brisen::RenderSynchronizerTimings{1ms, 1000ms});
    }

    void feed()
    {
        while (!pending.empty() && output->renderer.isReadyForMoreMediaData()) {
            output->renderer.enqueue(std::move(pending.front()));
            pending.pop_front();
        }
    }

    // Advances the clock in steps, feeding and letting the device refill between them.
    void play(std::chrono::milliseconds span, std::chrono::milliseconds step = 100ms)
    {
        for (auto done = 0ms; done < span; done += step) {
            feed();
            ASSERT_TRUE(eventually([&] {
                return output->renderer.bufferedAheadSeconds() >= 0.3 ||
                    (pending.empty() && output->renderer.queuedSeconds() == 0);
            }));
            clock.advance(step);
        }
        feed();
    }
};

// A device that runs other work whenever it starts, stops or goes, as a real one does (Qt's sink
// runs the thread's queued events there, a host's position tick among them). The work reads the
// renderer's clock and volume, as that tick does. Otherwise it is the null sink on real time.
class EventRunningSink final : public plat::AudioOutputSink {
public:
    EventRunningSink(plat::Clock& clock, std::function<void()> events)
        : inner_(clock)
        , events_(std::move(events))
    {
    }
    ~EventRunningSink() override { events_(); }
    bool start(int sampleRate, int channels) override
    {
        events_();
        return inner_.start(sampleRate, channels);
    }
    void stop() override
    {
        events_();
        inner_.stop();
    }
    std::size_t write(const float* samples, std::size_t frames) override { return inner_.write(samples, frames); }
    std::size_t framesFree() const override { return inner_.framesFree(); }
    std::int64_t framesPlayed() const override { return inner_.framesPlayed(); }
    void setPaused(bool paused) override { inner_.setPaused(paused); }
    float volume() const override { return inner_.volume(); }
    void setVolume(float linear) override { inner_.setVolume(linear); }
    bool isNull() const override { return true; }

private:
    plat::NullAudioSink inner_;
    std::function<void()> events_;
};

struct EventRunningRig {
    std::atomic<brisen::SampleBufferAudioRenderer*> renderer{nullptr};
    std::atomic<int> eventRuns{0};
    std::unique_ptr<AudioOutput> output;

    EventRunningRig()
    {
        auto sink = std::make_unique<EventRunningSink>(plat::Clock::system(), [this] {
            if (auto* r = renderer.load()) {
                (void)r->currentTime();
                (void)r->volume();
            }
            ++eventRuns;
        });
        output = std::make_unique<AudioOutput>(std::move(sink), plat::Clock::system(),
                                               brisen::RenderSynchronizerTimings{1ms, 1000ms});
        renderer = &output->renderer;
    }
};

AudioSampleBuffer silence(int sampleRate, double seconds, double pts)
{
    AudioSampleBuffer buffer;
    buffer.pts = pts;
    buffer.sampleRate = sampleRate;
    buffer.channels = 2;
    buffer.samples.assign(std::size_t(seconds * sampleRate) * 2, 0.0f);
    return buffer;
}

// Runs `work` on a thread of its own for at most `limit`. Past it the thread is left behind with
// whatever it holds, so a test that would deadlock fails instead of hanging.
bool finishesWithin(std::chrono::milliseconds limit, std::function<void()> work)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([done, work = std::move(work)] {
        work();
        *done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!*done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    if (!*done) {
        worker.detach();
        return false;
    }
    worker.join();
    return true;
}

} // namespace

// The device is started, stopped and destroyed with no lock of the renderer held: otherwise work
// the device runs meanwhile that reads the clock (a position tick run by Qt's sink as it stops)
// waits on a lock its own thread holds, and the player freezes for good.
TEST(AudioOutput, TheDeviceStartsStopsAndGoesWithNoLockHeldThatItsWorkNeeds)
{
    struct Case {
        const char* name;
        std::function<void(EventRunningRig&)> act;
    };
    const Case cases[] = {
        {"a seek moves the running clock", [](EventRunningRig& r) { r.output->synchronizer.setRate(1, 5.0); }},
        {"a pause, then play",
         [](EventRunningRig& r) {
             r.output->synchronizer.setRate(0, 0.5);
             r.output->synchronizer.setRate(1, 0.5);
         }},
        {"a flush under the hosts' lock",
         [](EventRunningRig& r) {
             std::lock_guard guard(r.output->lock);
             r.output->renderer.flush();
         }},
        {"audio of another format", [](EventRunningRig& r) { r.output->renderer.enqueue(silence(44100, 1.0, 0.2)); }},
        {"the output goes", [](EventRunningRig& r) { r.output.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = std::make_shared<EventRunningRig>();
        auto acted = std::make_shared<std::atomic<bool>>(false);
        const bool finished = finishesWithin(10s, [rig, acted, act = c.act] {
            rig->output->renderer.enqueue(silence(48000, 1.0, 0.0));
            rig->output->synchronizer.setRate(1, 0);
            if (!eventually([&] { return rig->output->renderer.bufferedAheadSeconds() > 0; })) return;
            const int before = rig->eventRuns;
            act(*rig);
            *acted = eventually([&] { return rig->eventRuns > before; });
        });
        EXPECT_TRUE(finished) << "the device's work waits on a lock its own thread holds";
        if (finished) {
            EXPECT_TRUE(*acted) << "the device was never started, stopped or released";
        }
    }
}

TEST(AudioOutput, OneMinuteToneKeepsTheClockWithRealTime)
{
    OutputRig rig;
    rig.pending = decodedTone("aac-60s.m4a");
    ASSERT_FALSE(rig.pending.empty());
    const double start = rig.pending.front().pts.value_or(0);
    rig.feed();
    rig.output->synchronizer.setRate(1, start);
    EXPECT_TRUE(rig.output->renderer.deviceIsNull());
    rig.play(60s);
    EXPECT_TRUE(rig.pending.empty());
    EXPECT_NEAR(rig.output->synchronizer.currentTime() - start, 60.0, 0.020);
}

TEST(AudioOutput, PauseHoldsTheClockRateScalesItAndAFlushRestartsAtTheNewTime)
{
    OutputRig rig;
    rig.pending = decodedTone("aac-60s.m4a");
    rig.feed();
    rig.output->synchronizer.setRate(1, 0);
    rig.play(2s);
    const double beforePause = rig.output->synchronizer.currentTime();
    EXPECT_NEAR(beforePause, 2.0, 0.020);

    rig.output->synchronizer.setRate(0, beforePause);
    rig.clock.advance(5s);
    EXPECT_DOUBLE_EQ(rig.output->synchronizer.currentTime(), beforePause) << "paused";

    rig.output->synchronizer.setRate(2, beforePause);
    rig.play(2s);
    EXPECT_NEAR(rig.output->synchronizer.currentTime(), beforePause + 4.0, 0.040) << "twice as fast";

    {
        std::lock_guard guard(rig.output->lock);
        rig.output->synchronizer.setRate(0, 30);
        rig.output->renderer.flush();
    }
    while (!rig.pending.empty() && *rig.pending.front().pts < 30) rig.pending.pop_front();
    rig.output->synchronizer.setRate(1, 30);
    rig.play(1s);
    EXPECT_NEAR(rig.output->synchronizer.currentTime(), 31.0, 0.020);
}

TEST(AudioOutput, WithoutAudioTheClockRunsOnTheInjectedClockAndShowsPicturesOnTime)
{
    plat::FakeClock clock;
    plat::VideoSurface surface;
    AudioOutput output(std::make_unique<plat::NullAudioSink>(clock), clock,
                       brisen::RenderSynchronizerTimings{1ms, 1000ms});
    brisen::SampleBufferRenderer renderer(surface);
    output.synchronizer.addRenderer(*renderer.displayLayer());
    for (int i = 0; i < 8; ++i)
        renderer.flushFrameForTesting(
            std::make_shared<brisen::VideoFrame>(16, 8, brisen::VideoFrame::PixelFormat::nv12), i * 0.5);
    output.synchronizer.setRate(1, 0);
    EXPECT_TRUE(eventually([&] { return renderer.displayLayer()->framesPresented() == 1; })) << "the picture at 0 s";
    clock.advance(1200ms);
    EXPECT_TRUE(eventually([&] { return renderer.displayLayer()->lastPresentedTime() == 1.0; }));
    EXPECT_DOUBLE_EQ(output.synchronizer.currentTime(), 1.2);

    output.renderer.setVolume(0.25f);
    EXPECT_FLOAT_EQ(output.renderer.volume(), 0.25f);

    EXPECT_TRUE(output.detachVideoLayer(*renderer.displayLayer()));
    const auto shown = renderer.displayLayer()->framesPresented();
    clock.advance(5s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(renderer.displayLayer()->framesPresented(), shown) << "a detached layer is no longer driven";
}

namespace {

// The null sink, whose start() holds the caller until the test lets it go, as a sound server
// that does not answer holds a real device's start.
class HeldStartSink final : public plat::AudioOutputSink {
public:
    explicit HeldStartSink(plat::Clock& clock)
        : inner_(clock)
    {
    }
    bool start(int sampleRate, int channels) override
    {
        std::unique_lock lock(mutex_);
        ++starts_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        return inner_.start(sampleRate, channels);
    }
    void stop() override { inner_.stop(); }
    std::size_t write(const float* samples, std::size_t frames) override { return inner_.write(samples, frames); }
    std::size_t framesFree() const override
    {
        ++looks_;
        return inner_.framesFree();
    }
    std::int64_t framesPlayed() const override { return inner_.framesPlayed(); }
    void setPaused(bool paused) override { inner_.setPaused(paused); }
    float volume() const override { return inner_.volume(); }
    void setVolume(float linear) override { inner_.setVolume(linear); }
    bool isNull() const override { return true; }

    bool startHeld(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return starts_ > 0; });
    }
    void release()
    {
        std::lock_guard guard(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // How often the synchroniser's ticks looked for room on the started device.
    int looks() const { return looks_.load(); }

private:
    plat::NullAudioSink inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int starts_ = 0;
    bool released_ = false;
    mutable std::atomic<int> looks_{0};
};

} // namespace

// A layer whose detach gave up waiting (the synchroniser's thread was held by the device past
// the detach wait) is gone as far as its owner knows: the thread, once free, shows nothing on it.
TEST(AudioOutput, ALayerDetachedWhileTheDeviceHoldsTheThreadIsNotShownAfterwards)
{
    plat::FakeClock clock;
    plat::VideoSurface surface;
    auto owned = std::make_unique<HeldStartSink>(clock);
    HeldStartSink* sink = owned.get();
    AudioOutput output(std::move(owned), clock, brisen::RenderSynchronizerTimings{1ms, 100ms});
    brisen::SampleBufferRenderer renderer(surface);
    output.synchronizer.addRenderer(*renderer.displayLayer());
    renderer.flushFrameForTesting(std::make_shared<brisen::VideoFrame>(16, 8, brisen::VideoFrame::PixelFormat::nv12),
                                  10.0);
    output.renderer.enqueue(silence(48000, 0.5, 0));
    output.synchronizer.setRate(1, 0);
    ASSERT_TRUE(sink->startHeld(5s)) << "the device was never started";

    EXPECT_FALSE(output.detachVideoLayer(*renderer.displayLayer())) << "the held thread confirmed the detach";
    const auto shown = renderer.displayLayer()->framesPresented();
    sink->release();
    ASSERT_TRUE(eventually([&] { return sink->looks() > 3; })) << "the thread never ticked on";
    EXPECT_EQ(renderer.displayLayer()->framesPresented(), shown) << "the detached layer was shown";
}
