#pragma once
// AudioPlaybackHost: plays an audio-only source through the engine's own pipeline: an opened
// Demuxer feeds an AudioDecoder, whose buffers an AudioOutput plays against its synchroniser.
// A demux loop on its own queue reads while less than the lead limit (8 s) of audio is queued
// ahead of the clock, starts the clock when the first audio has been queued, drops packets read
// across a seek, and reports the end or a read failure.
//
// The facade makes one host per load: load(), play(), then transport calls, seek() and finally
// stop(). A stopped host is not used again.
//
// Timeline: positions (currentTime, seek targets, the start position) are on the demuxer's
// timeline, which starts at zero at the container's start, as the duration does. A source
// without a length (live radio) is played on the clock as it runs: a leap of its timestamps
// (an encoder reset, a relay restart) is smoothed over, as the software host does.
//
// Threads: every operation and every write of a published value is on the main thread. The demux
// loop runs on "engine.audio.demux" and shares only the locked flags with the host; its reports
// and the position ticks reach the host as main-thread work that does nothing once the host is
// gone. stop() does not wait for the loop; destroying the host does.
#include "engine/Audio/PlaybackHostEnvironment.h"
#include "engine/Audio/PlaybackTransport.h"
#include "engine/TransportControllable.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Published.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace plat {
class DispatchQueue;
}

namespace brisen {

class AudioDecoder;
class AudioOutput;
class Demuxer;

// Every wait of the own audio-only host; tests shorten them.
struct AudioHostTimings {
    using Seconds = std::chrono::duration<double>;

    Seconds timeUpdateInterval{0.25};
    // Audio queued ahead of the clock beyond which the loop stops reading.
    double leadLimitSeconds = 8.0;
    Seconds pacingPoll{0.05};
    Seconds pausedWaitSlice{0.5};
    // While waiting for the clock to reach the end of what was queued.
    Seconds endPoll{0.1};
    // The end counts as reached this long before the last queued sample.
    double endMarginSeconds = 0.25;
    // A source without a length (a live stream): a step forward of its timestamps this large is a
    // discontinuity even while the clock does not tell (smaller steps count by the clock; any
    // step back counts), smoothed over.
    double discontinuitySeconds = 10.0;
};

class AudioPlaybackHost final : public TransportControllable {
public:
    class HostError : public std::runtime_error {
    public:
        // hlsPlaylist: the audio path was chosen for an HLS playlist, whose parts it does not open.
        enum class Kind { noAudioStream, hlsPlaylist };
        explicit HostError(Kind kind);
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    explicit AudioPlaybackHost(PlaybackHostEnvironment environment = PlaybackHostEnvironment::standard(),
                               AudioHostTimings timings = {});
    // Stops, then waits for the loop to end.
    ~AudioPlaybackHost() override;
    AudioPlaybackHost(const AudioPlaybackHost&) = delete;
    AudioPlaybackHost& operator=(const AudioPlaybackHost&) = delete;

    plat::Published<bool> isReady{false};
    plat::Published<double> currentTime{0.0}; // s, on the duration's timeline
    plat::Published<double> duration{0.0};
    plat::Published<float> rate{0.0f};
    plat::Published<std::optional<std::string>> failureMessage{std::nullopt};
    plat::Published<bool> didReachEnd{false};

    // Takes the opened demuxer (closed by stop()), picks the audio stream (the given index, which
    // must be an audio stream), opens the decoder and the output, seeks to the start position.
    // Throws HostError::noAudioStream or the decoder's AudioDecoderError unchanged; a failed load
    // closes the demuxer and keeps nothing, so later calls do nothing.
    QCoro::Task<void> load(std::shared_ptr<Demuxer> demuxer, std::optional<double> startPosition,
                           std::optional<std::int32_t> audioSourceStreamIndex);

    // A rate set while paused (or before the clock runs) is only remembered; a volume set before
    // load() is given to the output load() creates.
    void play() override;
    void pause() override;
    void setRate(float rate) override;
    float volume() const override;
    void setVolume(float volume) override;

    // Nothing before load(), after stop(), or for a target that is not finite.
    QCoro::Task<void> seek(double seconds);
    void stop();

    // Null before load() and after stop().
    AudioOutput* audioOutput() const { return transport_.output().get(); }
    std::int32_t audioStreamIndex() const { return audioStreamIndex_; }
    bool loopFinished() const;

    struct Shared; // the state shared with the loop

private:
    struct LoopContext;

    void startLoop();
    void startTimeUpdates();
    void onTimeUpdate();
    static void runLoop(const std::shared_ptr<LoopContext>& context);

    const PlaybackHostEnvironment environment_;
    const AudioHostTimings timings_;
    const std::shared_ptr<Shared> shared_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Main thread only:
    PlaybackTransport transport_; // holds the output
    std::shared_ptr<AudioDecoder> decoder_;
    std::shared_ptr<Demuxer> demuxer_;
    std::int32_t audioStreamIndex_ = -1;
    double timeBaseSeconds_ = 0; // the played stream's
    bool lengthless_ = false;    // no duration: its timestamp leaps are smoothed
    double initialClockTime_ = 0; // s
    plat::CancelToken timeTimer_;

    std::unique_ptr<plat::DispatchQueue> demuxQueue_; // last: joined first
};

} // namespace brisen
