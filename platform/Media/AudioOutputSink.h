#pragma once
// AudioOutputSink: where decoded audio goes (interleaved 32-bit float). QtAudioSinkOutput
// plays it on the machine's default device; NullAudioSink, for machines without one (CI),
// consumes it in real time so the audio clock behaves as with a device.
//
// Threads: any thread may make any call, one call at a time (the caller serialises them; the
// engine's audio renderer does so with its own lock); no call calls back into the caller.
// NullAudioSink answers every call at once. QtAudioSinkOutput answers only volume() at once:
// every other call, write(), framesFree() and framesPlayed() included, is carried to the
// output's own thread, and the caller waits until that thread has run it, after any work of
// Qt's backend queued there before it. That thread takes none of the callers' locks, so a lock
// the caller holds across a call cannot deadlock it, but stays held for the whole wait.
// write(), framesFree(), framesPlayed() and setVolume() only hand samples to Qt's sink or read
// its state there; start(), stop(), setPaused() and the destructor also wait for the sound
// server to answer, so no lock another thread may need meanwhile is held across them.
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
