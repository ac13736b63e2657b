/*
 * Supplies the application's default environment, builds an AudioOutput over the chosen sink and
 * clock, and moves timer ticks and one-off work onto the main thread. A null clock, scheduler or
 * sink factory falls back to the system one or the default device. Main-thread work runs only
 * while the host's life mark is still held and true.
 */
#include "engine/Audio/PlaybackHostEnvironment.h"

#include "engine/Renderer/PacketRingBuffer.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Media/AudioOutputSink.h"

namespace brisen {

PlaybackHostEnvironment PlaybackHostEnvironment::standard()
{
    PlaybackHostEnvironment environment;
    environment.makeSink = [](plat::Clock& clock) { return plat::AudioOutputSink::createDefault(clock); };
    environment.clock = &plat::Clock::system();
    environment.scheduler = &plat::Scheduler::system();
    environment.recordingRoot = PacketRingBuffer::defaultRoot();
    return environment;
}

namespace {

// Each firing of the scheduler only posts to the main thread; the next timer is scheduled there,
// after the tick has run. So the interval counts from when the tick ran, and a failed check ends
// the chain for good. `timers` is captured by reference, which is why the scheduler must outlive
// the host.
void scheduleMainThreadTick(plat::Scheduler& timers, plat::Scheduler::Duration interval, std::weak_ptr<bool> alive,
                            plat::CancelToken token, std::shared_ptr<std::function<void()>> tick)
{
    timers.schedule(
        interval,
        [&timers, interval, alive, token, tick] {
            plat::DispatchQueue::main().async([&timers, interval, alive, token, tick] {
                // Holding the lock keeps the flag alive during the check; a destroyed host, one
                // that set its mark false, or a cancelled token drops this tick and every later
                // one.
                const auto held = alive.lock();
                if (!held || !*held || token.isCancelled()) return;
                (*tick)();
                scheduleMainThreadTick(timers, interval, alive, token, tick);
            });
        },
        token);
}

} // namespace

void PlaybackHostEnvironment::repeatOnMainThread(std::chrono::duration<double> interval, std::weak_ptr<bool> alive,
                                                 plat::CancelToken token, std::function<void()> tick) const
{
    scheduleMainThreadTick(scheduler ? *scheduler : plat::Scheduler::system(),
                           std::chrono::duration_cast<plat::Scheduler::Duration>(interval), std::move(alive),
                           std::move(token), std::make_shared<std::function<void()>>(std::move(tick)));
}

void PlaybackHostEnvironment::postToMainThread(std::weak_ptr<bool> alive, std::function<void()> work)
{
    plat::DispatchQueue::main().async([alive = std::move(alive), work = std::move(work)] {
        if (auto held = alive.lock(); held && *held) work();
    });
}

std::unique_ptr<AudioOutput> PlaybackHostEnvironment::makeOutput() const
{
    plat::Clock& timeSource = clock ? *clock : plat::Clock::system();
    // The factory gets the same clock the output and synchroniser use, so a null sink keeps time
    // on the fake clock in tests.
    auto sink = makeSink ? makeSink(timeSource) : plat::AudioOutputSink::createDefault(timeSource);
    return std::make_unique<AudioOutput>(std::move(sink), timeSource, synchronizerTimings);
}

} // namespace brisen
