#pragma once
// AudioOutputSink: where decoded audio goes (interleaved 32-bit float). QtAudioSinkOutput
// plays it on the machine's default device; NullAudioSink, for machines without one (CI),
// consumes it in real time so the audio clock behaves as with a device.
//
// Threads: any thread may make any call, one call at a time (the caller serialises them; the
// engine's audio renderer does so with its own lock). write(), framesFree(), framesPlayed(),
// volume() and setVolume() return at once and call nothing back, so a caller may hold its own
// lock across them. start(), stop(), setPaused() and the destructor wait for the device (a sound
// server answers them), so no lock another thread may need while they wait is held across them.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat {

class Clock;

class AudioOutputSink {
public:
    virtual ~AudioOutputSink() = default;

    // Opens the output for `channels` interleaved float channels at `sampleRate`; false when
    // the device refuses the format. Starts running (not paused). On a started output it starts
    // afresh: what it held is dropped and its played count starts again from 0.
    virtual bool start(int sampleRate, int channels) = 0;
    virtual void stop() = 0;

    // Takes up to `frames` frames; returns how many it took (fewer when its buffer is full).
    virtual std::size_t write(const float* samples, std::size_t frames) = 0;
    virtual std::size_t framesFree() const = 0;
    // Frames played since start(): the audio clock.
    virtual std::int64_t framesPlayed() const = 0;

    virtual void setPaused(bool paused) = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float linear) = 0;

    virtual bool isNull() const = 0;

    // A device sink when the machine has an audio output, else a null sink on `clock`.
    static std::unique_ptr<AudioOutputSink> createDefault(Clock& clock);
};

} // namespace plat
