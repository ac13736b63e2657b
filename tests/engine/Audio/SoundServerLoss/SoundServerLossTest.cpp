// The engine's own audio on a sound server that goes away under it: a session that ends takes
// the server and the player down together, and a server may crash or stand still. The output
// lets go within seconds, so the player stops and the program quits, and nothing crashes.
#include "engine/Audio/AudioOutput.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Media/AudioOutputSink.h"
#include "tests/engine/Audio/ToneFeed.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/PulseAudioDaemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using brisen::AudioOutput;
using vezl::test::ToneFeed;
using vezl::test::PulseAudioDaemon;
using vezl::test::spinFor;
using vezl::test::waitUntil;

namespace {

// The output's teardown, as a stop or a quit makes it, ends this soon.
constexpr auto kLetGoWithin = 6s;

// A teardown that waits for good cannot be cut short: past its bound the process ends with the
// failure, so the test fails instead of hanging.
class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds limit)
        : thread_([this, what = std::move(what), limit] {
            std::unique_lock lock(mutex_);
            if (finished_.wait_for(lock, limit, [this] { return done_; })) return;
            std::fprintf(stderr, "FAILED: %s did not end within %lld s\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(nullptr);
            std::_Exit(1);
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard guard(mutex_);
            done_ = true;
        }
        finished_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread thread_;
};

// Qt's audio backend connects to one sound server per process, and does not come back to a
// new one once the server it had went away: each loss runs in a process of its own (started
// afresh, as a death test runs), which must end with status 0.
template <typename Body>
void inAProcessOfItsOwn(Body body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Plays the tone on `daemon` through the machine's default output, as the engine makes it.
std::unique_ptr<plat::AudioOutputSink> soundServerSink(const PulseAudioDaemon& daemon)
{
    ::setenv("PULSE_SERVER", daemon.server().c_str(), 1);
    return plat::AudioOutputSink::createDefault(plat::Clock::system());
}

void tearDownWithin(const char* what, const std::function<void()>& tearDown)
{
    const auto since = std::chrono::steady_clock::now();
    {
        Watchdog watchdog(what, kLetGoWithin);
        tearDown();
    }
    std::printf("%s ended in %.2f s\n", what,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count());
}

} // namespace

// Qt's backend closes its stream once it learns the server is gone, and drops the device its
// samples were written to; the writes that follow take nothing.
TEST(SinkOnALostSoundServer, WritesAfterTheServerDiedTakeNothing)
{
    inAProcessOfItsOwn([] {
        PulseAudioDaemon daemon;
        auto sink = soundServerSink(daemon);
        ASSERT_FALSE(sink->isNull()) << "the daemon's null sink is the default device";
        ASSERT_TRUE(sink->start(48000, 2));
        const std::vector<float> tenMs(2 * 480, 0.25f);
        ASSERT_TRUE(waitUntil([&] { return sink->write(tenMs.data(), 480) > 0; }, 2s)) << "the device took nothing";
        vezl::test::ExpectedWarnings lost({"Stream error", "PulseAudioService"});
        daemon.kill();
        // A writer as the renderer is: every tick, whether or not the device said it has room.
        std::size_t taken = 0;
        waitUntil(
            [&] {
                taken = sink->write(tenMs.data(), 480);
                return false;
            },
            2s);
        EXPECT_EQ(taken, 0u) << "a device whose server is gone took samples";
        tearDownWithin("the sink's teardown", [&] { sink.reset(); });
    });
}

namespace {

enum class Loss {
    KilledInASeek, // the server stands still as a seek starts a fresh stream, then dies
    StillInASeek,  // the server stands still as a seek starts a fresh stream, and stays so
};

struct LossCase {
    const char* name;
    Loss loss;
};

void PrintTo(const LossCase& c, std::ostream* out) { *out << c.name; }

class SinkOnALostSoundServer : public ::testing::TestWithParam<LossCase> { };

} // namespace

// A seek starts the device afresh on the synchroniser's thread; Qt's backend then waits for the
// server to open the stream, for good when the server died meanwhile. The player's stop (or the
// program's quit) joins that thread.
TEST_P(SinkOnALostSoundServer, TheOutputLetsGoWithinSecondsWhenTheServerGoesAsASeekStartsItsStream)
{
    const LossCase& c = GetParam();
    inAProcessOfItsOwn([&c] {
        PulseAudioDaemon daemon;
        auto sink = soundServerSink(daemon);
        ASSERT_FALSE(sink->isNull()) << "the daemon's null sink is the default device";
        auto output = std::make_unique<AudioOutput>(std::move(sink), plat::Clock::system());
        ToneFeed tone;
        auto feedUntil = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
            return waitUntil(
                [&] {
                    tone.topUp(*output);
                    return done();
                },
                limit);
        };
        output->synchronizer.setRate(1, 0);
        ASSERT_TRUE(feedUntil([&] { return output->synchronizer.currentTime() > 0.5; }, 5s)) << "never played";
        ASSERT_NE(daemon.run("pactl list short sink-inputs"), "") << "plays to another sound server";
        vezl::test::ExpectedWarnings lost({"Stream error", "PulseAudioService"});

        daemon.freeze();
        {
            std::lock_guard guard(output->lock);
            output->renderer.flush();
        }
        tone.restartAt(30);
        tone.topUp(*output);
        {
            std::lock_guard guard(output->lock);
            output->synchronizer.setRate(1, 30);
        }
        // The synchroniser's next ticks start the fresh stream, which waits for the server.
        spinFor(300ms);
        if (c.loss == Loss::KilledInASeek) {
            daemon.kill();
            spinFor(300ms);
        }
        tearDownWithin("the output's teardown", [&] { output.reset(); });
        daemon.kill();
        // What Qt's backend does with the loss afterwards does not reach the engine.
        spinFor(500ms);
    });
}

INSTANTIATE_TEST_SUITE_P(Losses, SinkOnALostSoundServer,
                         ::testing::Values(LossCase{"KilledWhileItOpens", Loss::KilledInASeek},
                                           LossCase{"StandingStillWhileItOpens", Loss::StillInASeek}),
                         [](const auto& info) { return std::string(info.param.name); });
