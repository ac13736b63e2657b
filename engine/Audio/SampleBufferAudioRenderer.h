#pragma once

#include "engine/Decoder/AudioSampleBuffer.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace plat {
class AudioOutputSink;
}

namespace brisen {

// Plays decoded audio buffers on an audio output sink (the machine's device, or the null sink
// that keeps real time), each at its presentation time on the media timeline the render
// synchroniser runs: the gap before a buffer that starts late is filled with silence, the part
// of a buffer whose time has passed is dropped, and silence keeps the device running while
// nothing is queued, so the clock it gives never stops while playing. That silence stands for no
// media: audio that comes after it behind the clock (a late burst of a live source) plays where
// the silence began, and the clock goes back with it, rather than losing its head.
//
// The media clock is read from the device: time = anchor + rate × (frames played since the
// device started) / sample rate. Rates other than 1 play the samples faster or slower (their pitch
// moves with the rate).
//
// Threads: every call is safe from any thread. Only pump() and releaseDevice(), which the
// synchroniser's thread calls, start, stop, pause or destroy the device, and they do so with no
// lock held: a device may run other work while it stops (Qt's sink runs queued events there),
// and that work may well read the clock. Every other call only records what the device should
// do next; until the next tick has done it, the clock stands at the time it will start from.
class SampleBufferAudioRenderer {
public:
    // Media seconds the renderer keeps queued before it reports it wants no more.
    static constexpr double kReadyAheadSeconds = 2.0;

    explicit SampleBufferAudioRenderer(std::unique_ptr<plat::AudioOutputSink> sink);
    ~SampleBufferAudioRenderer();

    void enqueue(AudioSampleBuffer buffer);
    bool isReadyForMoreMediaData() const;
    // Media seconds queued and not yet written to the device.
    double queuedSeconds() const;
    // Drops every queued buffer and what the device has not played yet.
    void flush();

    float volume() const;
    void setVolume(float linear);

    // Starts (or moves) the timeline: the device plays media time `time` from its next start, at
    // `rate` (0 pauses, keeping the time).
    void setTimeline(double rate, double time);
    // The media time being heard now; none before the first buffer gave the device its format.
    std::optional<double> currentTime() const;

    // Where the timeline stands before the device has started (the synchroniser's own clock):
    // the device starts there. Called under the renderer's lock; it must not call back.
    void setClockBeforeDevice(std::function<double()> clock);

    // Makes the device changes asked for since the last call, then writes what the device has
    // room for; called by the synchroniser's ticks.
    void pump();
    // Stops and destroys the device; the synchroniser's thread calls it as it ends, so the device
    // lives and dies on that thread. Nothing plays afterwards.
    void releaseDevice();

    // Seconds written to the device and not played yet (how far ahead it is fed).
    double bufferedAheadSeconds() const;
    bool deviceIsNull() const { return isNull_; }

private:
    struct DeviceWork;
    std::optional<DeviceWork> deviceWorkLocked();
    void requestRestartLocked();
    bool deviceReadyLocked() const;
    double cursorTimeLocked() const;
    void writeSilenceLocked(std::int64_t deviceFrames);
    // Writes queued samples from the cursor; false when the device is full or the queue empty.
    bool writeQueuedLocked(std::int64_t room);
    std::optional<double> timeLocked() const;

    const bool isNull_;

    mutable std::mutex mutex_;
    // Guarded by mutex_:
    // The device; null while pump() or releaseDevice() holds it outside the lock.
    std::unique_ptr<plat::AudioOutputSink> sink_;
    std::deque<AudioSampleBuffer> queue_;
    std::size_t frontOffset_ = 0; // samples per channel of the front buffer already written
    // The format the queued audio needs; 0 until the first buffer.
    int wantedRate_ = 0;
    int wantedChannels_ = 0;
    // (Re)starts of the device asked for, and how many of them pump() has made.
    std::uint64_t restartsAsked_ = 0;
    std::uint64_t restartsMade_ = 0;
    bool deviceStarted_ = false; // the device runs (or stands paused) with sampleRate_/channels_
    bool devicePaused_ = false;
    int sampleRate_ = 0;
    int channels_ = 0;
    float volume_ = 1.0f;
    bool volumeChanged_ = false;
    double rate_ = 0;
    double anchorTime_ = 0;    // media time at the device's start (every timeline change restarts it)
    std::int64_t written_ = 0; // device frames written since the device started
    // Device frames of the silence that kept the device running since the last sound written
    // (counted only once sound was written since the device started).
    std::int64_t idleSinceSound_ = 0;
    bool soundSinceStart_ = false;
    // Media seconds the anchor was moved back for sound that came after such silence, since the
    // timeline was set: the synchroniser's own clock does not know of it.
    double movedBack_ = 0;
    std::vector<float> scratch_;
    std::function<double()> clockBeforeDevice_;
};

} // namespace brisen
