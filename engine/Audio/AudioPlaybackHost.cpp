#include "engine/Audio/AudioPlaybackHost.h"

#include "engine/Audio/AudioOutput.h"
#include "engine/Audio/AudioPlaybackHostShared.h"
#include "engine/Decoder/AudioDecoder.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Support/NumberText.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/Scheduler.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>

namespace brisen {

namespace {
void logAudioHost(const std::string& line) { EngineLog::emit(line, EngineLog::Category::swPlayback); }
} // namespace

AudioPlaybackHost::HostError::HostError(Kind kind)
    : std::runtime_error("Source has no audio stream")
    , kind_(kind)
{
}

AudioPlaybackHost::AudioPlaybackHost(PlaybackHostEnvironment environment, AudioHostTimings timings)
    : environment_(std::move(environment))
    , timings_(timings)
    , shared_(std::make_shared<Shared>())
    , demuxQueue_(std::make_unique<plat::DispatchQueue>("engine.audio.demux"))
{
}

AudioPlaybackHost::~AudioPlaybackHost()
{
    stop();
    *alive_ = false;
    demuxQueue_.reset(); // joins the loop, which sees the stop flag within one wait slice
}

QCoro::Task<void> AudioPlaybackHost::load(std::shared_ptr<Demuxer> demuxer, std::optional<double> startPosition,
                                          std::optional<std::int32_t> audioSourceStreamIndex)
{
    demuxer_ = std::move(demuxer);
    AVFormatContext* context = demuxer_ ? demuxer_->formatContext() : nullptr;
    duration = context && context->duration > 0 ? double(context->duration) / 1'000'000.0 : 0.0;
    containerStartSeconds_ =
        context && context->start_time != AV_NOPTS_VALUE ? double(context->start_time) / 1'000'000.0 : 0.0;

    const int index = audioSourceStreamIndex ? *audioSourceStreamIndex
        : context                            ? av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                                             : -1;
    const AVStream* stream = index >= 0 && demuxer_ ? demuxer_->stream(index) : nullptr;
    // Only an audio stream can be played here, whatever index the caller chose.
    if (!stream || stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) throw HostError(HostError::Kind::noAudioStream);
    logAudioHost("[AudioHost] session start: audioCodecID=" + std::to_string(unsigned(stream->codecpar->codec_id)) +
                 " duration=" + numberText("%.1f", duration.value()) + "s");

    auto decoder = std::make_shared<AudioDecoder>();
    decoder->open(stream);
    decoder_ = std::move(decoder);
    audioStreamIndex_ = index;
    output_ = environment_.makeOutput();
    if (pendingVolume_) output_->renderer.setVolume(*pendingVolume_);

    initialClockTime_ = containerStartSeconds_;
    if (startPosition && *startPosition > 0 && std::isfinite(*startPosition)) {
        initialClockTime_ = *startPosition + containerStartSeconds_;
        demuxer_->seek(initialClockTime_);
        currentTime = *startPosition;
    }
    startTimeUpdates();
    isReady = true;
    co_return;
}

// --- transport ----------------------------------------------------------------------------

void AudioPlaybackHost::setSynchronizer(double rateValue, double time, bool locked)
{
    if (!output_) return;
    if (!locked) {
        output_->synchronizer.setRate(rateValue, time);
        return;
    }
    std::lock_guard guard(output_->lock);
    output_->synchronizer.setRate(rateValue, time);
}

double AudioPlaybackHost::synchronizerTime() const { return output_ ? output_->synchronizer.currentTime() : 0.0; }

void AudioPlaybackHost::setPlaying(bool playing)
{
    {
        std::lock_guard guard(shared_->flagsLock);
        shared_->isPlaying = playing;
    }
    shared_->broadcast();
}

void AudioPlaybackHost::play()
{
    const float lastRate = shared_->rate();
    if (pausedByHost_) {
        pausedByHost_ = false;
        // Before the loop has started the clock, it starts it itself with the first audio.
        if (demuxLoopStarted_ && shared_->armed()) setSynchronizer(lastRate, synchronizerTime(), false);
    }
    if (!demuxLoopStarted_) {
        demuxLoopStarted_ = true;
        startLoop();
    }
    rate = lastRate;
    setPlaying(true);
}

void AudioPlaybackHost::pause()
{
    setSynchronizer(0, synchronizerTime(), false);
    pausedByHost_ = true;
    rate = 0.0f;
    setPlaying(false);
}

void AudioPlaybackHost::setRate(float newRate)
{
    {
        std::lock_guard guard(shared_->flagsLock);
        shared_->lastRate = newRate;
    }
    // While paused (or before the clock runs) the rate is only remembered: a running clock
    // would move the position while nothing plays.
    if (demuxLoopStarted_ && !pausedByHost_ && shared_->armed()) setSynchronizer(newRate, synchronizerTime(), false);
    rate = newRate;
}

float AudioPlaybackHost::volume() const
{
    if (output_) return output_->renderer.volume();
    return pendingVolume_.value_or(1.0f);
}

void AudioPlaybackHost::setVolume(float newVolume)
{
    if (output_) {
        output_->renderer.setVolume(newVolume);
        return;
    }
    pendingVolume_ = newVolume;
}

// --- seek and stop ------------------------------------------------------------------------

QCoro::Task<void> AudioPlaybackHost::seek(double seconds)
{
    if (!demuxer_ || !std::isfinite(seconds)) co_return;
    bool wasPlaying;
    {
        std::lock_guard guard(shared_->flagsLock);
        wasPlaying = shared_->isPlaying;
        shared_->isPlaying = false;
    }
    shared_->broadcast();
    if (decoder_) decoder_->flush();
    if (output_) {
        std::lock_guard guard(output_->lock);
        output_->renderer.flush();
    }
    const double source = seconds + containerStartSeconds_;
    demuxer_->seek(source);
    currentTime = seconds;
    {
        std::lock_guard guard(shared_->flagsLock);
        ++shared_->seekGeneration;
    }
    if (!demuxLoopStarted_) {
        initialClockTime_ = source; // the clock starts there with the first queued audio
        co_return;
    }
    if (wasPlaying) {
        setSynchronizer(shared_->rate(), source, true);
        setPlaying(true);
    } else {
        setSynchronizer(0, source, true);
        pausedByHost_ = true;
    }
    shared_->markArmed();
}

void AudioPlaybackHost::stop()
{
    {
        std::lock_guard guard(shared_->flagsLock);
        shared_->stopRequested = true;
        shared_->isPlaying = false;
    }
    shared_->broadcast();
    timeTimer_.cancel();
    if (output_) {
        std::lock_guard guard(output_->lock);
        output_->synchronizer.setRate(0, 0);
        output_->renderer.flush();
    }
    output_.reset();
    if (decoder_) decoder_->close();
    decoder_.reset();
    if (demuxer_) demuxer_->close();
    demuxer_.reset();
    if (isReady.value()) isReady = false;
}

// --- position updates ---------------------------------------------------------------------

void AudioPlaybackHost::startTimeUpdates()
{
    timeTimer_.cancel();
    timeTimer_ = plat::CancelToken();
    scheduleTimeUpdate();
}

void AudioPlaybackHost::scheduleTimeUpdate()
{
    plat::Scheduler& scheduler = environment_.scheduler ? *environment_.scheduler : plat::Scheduler::system();
    const auto interval = std::chrono::duration_cast<plat::Scheduler::Duration>(timings_.timeUpdateInterval);
    std::weak_ptr<bool> alive = alive_;
    auto* self = this;
    const plat::CancelToken token = timeTimer_;
    scheduler.schedule(
        interval,
        [alive, self, token] {
            plat::DispatchQueue::main().async([alive, self, token] {
                auto held = alive.lock();
                if (!held || !*held || token.isCancelled()) return;
                self->onTimeUpdate();
                self->scheduleTimeUpdate();
            });
        },
        token);
}

void AudioPlaybackHost::onTimeUpdate()
{
    // Until the clock runs, the position stays where the load or a seek put it.
    if (!output_ || !shared_->armed()) return;
    double s = synchronizerTime();
    if (!std::isfinite(s)) s = 0;
    if (s >= 0) currentTime = std::max(s - containerStartSeconds_, 0.0);
}

void AudioPlaybackHost::postToMain(std::function<void(AudioPlaybackHost&)> work) const
{
    std::weak_ptr<bool> alive = alive_;
    auto* self = const_cast<AudioPlaybackHost*>(this);
    plat::DispatchQueue::main().async([alive, self, work = std::move(work)] {
        if (auto token = alive.lock(); token && *token) work(*self);
    });
}

bool AudioPlaybackHost::loopFinished() const
{
    std::lock_guard guard(shared_->flagsLock);
    return !shared_->loopRunning;
}

} // namespace brisen
