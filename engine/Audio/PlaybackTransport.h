#pragma once
// PlaybackTransport: play, pause, rate and volume for a host that plays audio itself (the
// software video host, the own audio-only host), over the host's AudioOutput, whose synchroniser
// is the session's clock. The first play() starts the host's loops; a rate set while paused (or
// before a loop has started the clock) is only remembered, and the next play() runs at it; a
// volume set before there is an output is given to the output when it comes.
//
// Threads: main thread only, like the host that owns it. The loops see the transport through the
// shared PlaybackLoopFlags alone.
#include "engine/Audio/PlaybackLoopFlags.h"
#include "platform/Dispatch/Published.h"

#include <functional>
#include <memory>
#include <optional>

namespace brisen {

class AudioOutput;

class PlaybackTransport {
public:
    // `rate` is the host's published rate; `startLoops` runs once, at the first play().
    PlaybackTransport(std::shared_ptr<PlaybackLoopFlags> flags, plat::Published<float>& rate,
                      std::function<void()> startLoops);

    void play();
    void pause();
    void setRate(float rate);
    float volume() const;
    void setVolume(float volume);

    // Null before the host made its output and after releaseOutput().
    const std::shared_ptr<AudioOutput>& output() const { return output_; }
    void setOutput(std::shared_ptr<AudioOutput> output);
    // Stops the clock at time zero and drops what was queued; the output is let go.
    void releaseOutput();

    // After a seek to `source` (source seconds) once the loops run: the clock restarts there at
    // the remembered rate when the host was playing, else it waits there paused.
    void placeClock(double source, bool wasPlaying);
    // Sets the clock's rate and time; `locked` takes the output's lock (needed whenever the loops
    // may touch the output at the same time).
    void setSynchronizer(double rate, double time, bool locked);
    double synchronizerTime() const;
    void setPlaying(bool playing) { flags_->setPlaying(playing); }

    bool loopsStarted() const { return loopsStarted_; }
    bool pausedByHost() const { return pausedByHost_; }
    void markPausedByHost() { pausedByHost_ = true; }

private:
    const std::shared_ptr<PlaybackLoopFlags> flags_;
    plat::Published<float>& rate_;
    const std::function<void()> startLoops_;
    std::shared_ptr<AudioOutput> output_;
    std::optional<float> pendingVolume_;
    bool loopsStarted_ = false;
    bool pausedByHost_ = false;
};

} // namespace brisen
