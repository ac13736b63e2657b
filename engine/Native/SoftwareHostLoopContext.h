#pragma once

#include "engine/Native/SoftwareHostLoopState.h"
#include "engine/Native/SoftwareHostTimings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct AVPacket;

namespace brisen {

class AudioDecoder;
class AudioOutput;
class Demuxer;
class PacketRingBuffer;
struct TimestampJoins;
class SampleBufferDisplayLayer;
class SampleBufferRenderer;
class VideoDecodingPipeline;

// What the software host's loops work with, taken from the host when they start: later changes
// of the host do not reach a running loop. The loops own strong references to everything here,
// and reach the host only through the shared state and the two reports (posted to the main
// thread, ignored once the host is gone).
struct SoftwareHostLoopContext {
    std::shared_ptr<SoftwareHostLoopState> state;
    SoftwareHostTimings timings;
    std::shared_ptr<Demuxer> demuxer;
    std::shared_ptr<VideoDecodingPipeline> videoDecoder;
    std::shared_ptr<AudioDecoder> audioDecoder; // null without usable audio
    std::shared_ptr<AudioOutput> audioOutput;
    std::shared_ptr<SampleBufferRenderer> renderer;
    SampleBufferDisplayLayer* displayLayer = nullptr; // the renderer's; lives as long as it
    std::shared_ptr<PacketRingBuffer> ring;           // null without a recording window
    std::shared_ptr<const TimestampJoins> joins;      // null unless the source holds joined recordings
    std::int32_t videoStreamIndex = -1;
    std::int32_t audioStreamIndex = -1;
    double videoTimeBaseSeconds = 0;
    double audioTimeBaseSeconds = 0;
    double initialClockTime = 0;
    bool isLive = false;

    std::function<void(std::string message)> reportError;
    // Publishes the end, then stops the host's clock and sound as a pause does; dropped when a
    // seek came after `generation`.
    std::function<void(std::uint64_t generation)> reportEnd;
    // The feed jumped ahead to `source` (the window moved past its cursor) while no seek came
    // after `generation`: a clock still behind it moves there (on the main thread).
    std::function<void(double source, std::uint64_t generation)> reportJumpAhead;

    // Starts the synchroniser at `anchor` (source seconds) at the host's current rate, once.
    void armClock(double anchor) const;
    bool displayReady() const;
    // Waits while the display wants no more pictures. False when a stop was requested;
    // `stopWhenPaused` also ends the wait (true) as soon as playback is paused, and a seek
    // ordered meanwhile always does.
    bool waitForDisplay(bool stopWhenPaused) const;
    // Makes the seek of the source ordered last, if any: the read position moves to the
    // keyframe at or before its time (on the running timeline of joined recordings) and the
    // decoders and the renderer skip what comes before it. On the demux thread; the seek's
    // reads give up as soon as a newer seek or a stop comes. The source seconds of the seek
    // made, none when none was ordered.
    std::optional<double> serveSeek() const;
    // Decoders flushed and the reorder buffer handed to the display (end of input).
    void drainAtEnd() const;
    struct AudioPlayed {
        std::size_t buffers = 0;
        std::optional<double> firstPts; // source seconds of the first buffer
    };
    // Decodes an audio packet and hands each buffer to the tap, then to the audio renderer.
    AudioPlayed playAudio(const AVPacket* packet) const;

private:
    void moveSource(double source, std::uint64_t generation) const;
};

} // namespace brisen
