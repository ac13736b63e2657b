#include "engine/Audio/PlaybackHostEnvironment.h"

#include "engine/Renderer/PacketRingBuffer.h"
#include "platform/Dispatch/Clock.h"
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

std::unique_ptr<AudioOutput> PlaybackHostEnvironment::makeOutput() const
{
    plat::Clock& timeSource = clock ? *clock : plat::Clock::system();
    auto sink = makeSink ? makeSink(timeSource) : plat::AudioOutputSink::createDefault(timeSource);
    return std::make_unique<AudioOutput>(std::move(sink), timeSource, synchronizerTimings);
}

} // namespace brisen
