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
// nothing is queued, so the clock it gives never stops while playing.
//
// The media clock is read from the device: time = anchor + rate × (frames played since the
// anchor) / sample rate. Rates other than 1 play the samples faster or slower (their pitch
// moves with the rate).
//
// Threads: every call is safe from any thread; the sink is only touched under the lock.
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

    // Starts (or moves) the timeline: the device plays media time `time` now, at `rate`
    // (0 pauses, keeping the time).
    void setTimeline(double rate, double time);
    // The media time being heard now; none before the first buffer gave the device its format.
    std::optional<double> currentTime() const;

    // Where the timeline stands before the device has started (the synchroniser's own clock):
    // the device starts there. Called under the renderer's lock; it must not call back.
    void setClockBeforeDevice(std::function<double()> clock);

    // Writes what the device has room for; called by the synchroniser's ticks.
    void pump();

    // Seconds written to the device and not played yet (how far ahead it is fed).
    double bufferedAheadSeconds() const;
    bool deviceIsNull() const;

private:
    void startDeviceLocked(const AudioSampleBuffer& format);
    double cursorTimeLocked() const;
    void writeSilenceLocked(std::int64_t deviceFrames);
    // Writes queued samples from the cursor; false when the device is full or the queue empty.
    bool writeQueuedLocked(std::int64_t room);
    std::optional<double> timeLocked() const;

    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::unique_ptr<plat::AudioOutputSink> sink_;
    std::deque<AudioSampleBuffer> queue_;
    std::size_t frontOffset_ = 0; // samples per channel of the front buffer already written
    bool deviceStarted_ = false;
    int sampleRate_ = 0;
    int channels_ = 0;
    double rate_ = 0;
    double anchorTime_ = 0;         // media time at device frame anchorFrames_
    std::int64_t anchorFrames_ = 0; // device frames played when the anchor was set
    std::int64_t written_ = 0;      // device frames written since the device started
    std::vector<float> scratch_;
    std::function<double()> clockBeforeDevice_;
};

} // namespace brisen
