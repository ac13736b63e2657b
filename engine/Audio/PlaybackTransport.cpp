/*
 * Turns the host's play, pause, rate and volume calls into changes of the shared loop flags and of
 * the output's synchroniser. `pausedByHost_`, `loopsStarted_` and the flags' armed mark decide
 * whether a call moves the clock or only records its value. placeClock arms the clock after a
 * seek, and later plays and rate changes adjust that clock.
 */
#include "engine/Audio/PlaybackTransport.h"

#include "engine/Audio/AudioOutput.h"

namespace brisen {

PlaybackTransport::PlaybackTransport(std::shared_ptr<PlaybackLoopFlags> flags, plat::Published<float>& rate,
                                     std::function<void()> startLoops)
    : flags_(std::move(flags))
    , rate_(rate)
    , startLoops_(std::move(startLoops))
{
}

void PlaybackTransport::play()
{
    const float lastRate = flags_->rate();
    // Resuming after a pause restarts the clock from where it stopped at the remembered rate, but
    // only once a loop has armed it; otherwise the loop sets it going itself.
    if (pausedByHost_) {
        pausedByHost_ = false;
        // Before a loop has started the clock, the loop starts it at its anchor.
        if (loopsStarted_ && flags_->armed()) setSynchronizer(lastRate, synchronizerTime(), false);
    }
    if (!loopsStarted_) {
        loopsStarted_ = true;
        if (startLoops_) startLoops_();
    }
    rate_ = lastRate;
    setPlaying(true);
}

void PlaybackTransport::pause()
{
    // Freezing the clock at its current time before the loops are told to stop keeps the position
    // from moving while nothing plays.
    setSynchronizer(0, synchronizerTime(), false);
    pausedByHost_ = true;
    rate_ = 0.0f;
    setPlaying(false);
}

void PlaybackTransport::setRate(float newRate)
{
    // Stored first, so the next play() runs at this rate even when the clock is left alone here.
    flags_->rememberRate(newRate);
    // While paused (or before the clock runs) the rate is only remembered: a running clock
    // would move the position while nothing plays.
    if (loopsStarted_ && !pausedByHost_ && flags_->armed()) setSynchronizer(newRate, synchronizerTime(), false);
    rate_ = newRate;
}

float PlaybackTransport::volume() const
{
    if (output_) return output_->renderer.volume();
    return pendingVolume_.value_or(1.0f);
}

void PlaybackTransport::setVolume(float newVolume)
{
    if (output_) {
        output_->renderer.setVolume(newVolume);
        return;
    }
    pendingVolume_ = newVolume;
}

void PlaybackTransport::setOutput(std::shared_ptr<AudioOutput> output)
{
    output_ = std::move(output);
    // A volume asked for before the output existed is not lost.
    if (output_ && pendingVolume_) output_->renderer.setVolume(*pendingVolume_);
}

void PlaybackTransport::releaseOutput()
{
    if (!output_) return;
    {
        // Taken because the loops may be feeding the renderer at this moment.
        std::lock_guard guard(output_->lock);
        output_->synchronizer.setRate(0, 0);
        output_->renderer.flush();
    }
    output_.reset();
}

void PlaybackTransport::placeClock(double source, bool wasPlaying)
{
    // A paused seek marks the host paused, so the next play() restarts the clock at the placed
    // time. The armed mark is set last, after the clock has its new time.
    if (wasPlaying) {
        setSynchronizer(flags_->rate(), source, true);
        setPlaying(true);
    } else {
        setSynchronizer(0, source, true);
        pausedByHost_ = true;
    }
    flags_->markArmed();
}

void PlaybackTransport::setSynchronizer(double rateValue, double time, bool locked)
{
    if (!output_) return;
    if (!locked) {
        output_->synchronizer.setRate(rateValue, time);
        return;
    }
    std::lock_guard guard(output_->lock);
    output_->synchronizer.setRate(rateValue, time);
}

// Reads 0 when there is no output.
double PlaybackTransport::synchronizerTime() const { return output_ ? output_->synchronizer.currentTime() : 0.0; }

} // namespace brisen
