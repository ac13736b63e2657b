#include "engine/Audio/SampleBufferAudioRenderer.h"

#include "platform/Media/AudioOutputSink.h"

#include <algorithm>
#include <cmath>

namespace brisen {

namespace {
// While nothing is queued the device is kept this far ahead with silence: enough to keep it
// running, little enough that audio arriving a moment later is not pushed behind it.
constexpr double kSilenceLeadSeconds = 0.05;
} // namespace

// What pump() does to the device outside the lock, as the state stood when it looked.
struct SampleBufferAudioRenderer::DeviceWork {
    bool restart = false;
    std::uint64_t restartsAsked = 0;
    int sampleRate = 0;
    int channels = 0;
    bool wasStarted = false;
    bool paused = false;
    bool pauseChange = false;
    float volume = 1.0f;
};

SampleBufferAudioRenderer::SampleBufferAudioRenderer(std::unique_ptr<plat::AudioOutputSink> sink)
    : isNull_(sink->isNull())
    , sink_(std::move(sink))
    , volume_(sink_->volume())
{
}

SampleBufferAudioRenderer::~SampleBufferAudioRenderer()
{
    // Nobody else calls any more (the synchroniser's thread has ended): no lock is needed, and
    // none may be held while the device stops.
    if (sink_ && deviceStarted_) sink_->stop();
}

void SampleBufferAudioRenderer::enqueue(AudioSampleBuffer buffer)
{
    if (buffer.channels <= 0 || buffer.sampleRate <= 0 || buffer.samples.empty()) return;
    std::lock_guard guard(mutex_);
    if (buffer.sampleRate != wantedRate_ || buffer.channels != wantedChannels_) {
        // A new format starts the device anew, from where the clock stands now.
        std::optional<double> now = timeLocked();
        if (!now && clockBeforeDevice_) {
            now = clockBeforeDevice_();
            movedBack_ = 0; // the synchroniser's own clock holds no move of the anchor
        }
        if (now) anchorTime_ = *now;
        wantedRate_ = buffer.sampleRate;
        wantedChannels_ = buffer.channels;
        queue_.clear();
        frontOffset_ = 0;
        requestRestartLocked();
    }
    queue_.push_back(std::move(buffer));
}

void SampleBufferAudioRenderer::requestRestartLocked() { ++restartsAsked_; }

bool SampleBufferAudioRenderer::deviceReadyLocked() const
{
    return sink_ && deviceStarted_ && restartsMade_ == restartsAsked_;
}

bool SampleBufferAudioRenderer::isReadyForMoreMediaData() const { return queuedSeconds() < kReadyAheadSeconds; }

double SampleBufferAudioRenderer::queuedSeconds() const
{
    std::lock_guard guard(mutex_);
    double queued = 0;
    for (const auto& buffer : queue_) queued += buffer.duration();
    if (!queue_.empty() && wantedRate_ > 0) queued -= double(frontOffset_) / wantedRate_;
    return queued;
}

void SampleBufferAudioRenderer::flush()
{
    std::lock_guard guard(mutex_);
    queue_.clear();
    frontOffset_ = 0;
    if (wantedRate_ <= 0) return;
    // What the device holds is dropped with a fresh start, which goes on from the time now.
    if (const std::optional<double> now = timeLocked()) anchorTime_ = *now;
    requestRestartLocked();
}

void SampleBufferAudioRenderer::setClockBeforeDevice(std::function<double()> clock)
{
    std::lock_guard guard(mutex_);
    clockBeforeDevice_ = std::move(clock);
}

float SampleBufferAudioRenderer::volume() const
{
    std::lock_guard guard(mutex_);
    return volume_;
}

void SampleBufferAudioRenderer::setVolume(float linear)
{
    if (!std::isfinite(linear)) return;
    std::lock_guard guard(mutex_);
    volume_ = std::clamp(linear, 0.0f, 1.0f);
    volumeChanged_ = true;
}

void SampleBufferAudioRenderer::setTimeline(double rate, double time)
{
    std::lock_guard guard(mutex_);
    rate_ = rate;
    anchorTime_ = time;
    movedBack_ = 0;
    // Paused, the device only stops playing; running, what it holds was laid out for the old
    // timeline, so it starts afresh.
    if (rate != 0 && wantedRate_ > 0) requestRestartLocked();
}

std::optional<double> SampleBufferAudioRenderer::currentTime() const
{
    std::lock_guard guard(mutex_);
    return timeLocked();
}

std::optional<double> SampleBufferAudioRenderer::timeLocked() const
{
    if (wantedRate_ <= 0) return std::nullopt;
    const bool starting = !sink_ || restartsMade_ != restartsAsked_;
    // A device that refused the format gives no clock.
    if (!starting && !deviceStarted_) return std::nullopt;
    // A device about to start plays the anchor first.
    if (rate_ == 0 || starting) return anchorTime_;
    return anchorTime_ + rate_ * double(sink_->framesPlayed()) / sampleRate_;
}

double SampleBufferAudioRenderer::cursorTimeLocked() const
{
    return anchorTime_ + rate_ * double(written_) / sampleRate_;
}

double SampleBufferAudioRenderer::bufferedAheadSeconds() const
{
    std::lock_guard guard(mutex_);
    if (!deviceReadyLocked() || sampleRate_ <= 0) return 0;
    return double(written_ - sink_->framesPlayed()) / sampleRate_;
}

std::optional<SampleBufferAudioRenderer::DeviceWork> SampleBufferAudioRenderer::deviceWorkLocked()
{
    if (!sink_) return std::nullopt;
    DeviceWork work;
    work.restart = restartsMade_ != restartsAsked_ && wantedRate_ > 0;
    work.paused = rate_ == 0;
    work.pauseChange = deviceStarted_ && !work.restart && work.paused != devicePaused_;
    if (!work.restart && !work.pauseChange && !volumeChanged_) return std::nullopt;
    work.restartsAsked = restartsAsked_;
    work.sampleRate = wantedRate_;
    work.channels = wantedChannels_;
    work.wasStarted = deviceStarted_;
    work.volume = volume_;
    volumeChanged_ = false;
    return work;
}

void SampleBufferAudioRenderer::pump()
{
    std::unique_lock lock(mutex_);
    // Each pass takes the device out of the lock, changes it, and puts it back; a change asked
    // for meanwhile makes another pass.
    while (const std::optional<DeviceWork> work = deviceWorkLocked()) {
        std::unique_ptr<plat::AudioOutputSink> device = std::move(sink_);
        lock.unlock();
        bool started = work->wasStarted;
        // A restart goes straight to start(), so the device can replace its stream without a
        // moment in between with none (a sound server then falls back to its slowest schedule).
        if (work->restart) started = device->start(work->sampleRate, work->channels);
        device->setVolume(work->volume);
        // A fresh start runs; only a paused timeline stops it.
        if (started && (work->restart ? work->paused : work->pauseChange)) device->setPaused(work->paused);
        lock.lock();
        sink_ = std::move(device);
        if (work->restart) {
            restartsMade_ = work->restartsAsked;
            deviceStarted_ = started;
            sampleRate_ = work->sampleRate;
            channels_ = work->channels;
            written_ = 0;
            idleSinceSound_ = 0;
            soundSinceStart_ = false;
        }
        devicePaused_ = work->paused;
    }
    if (!deviceReadyLocked() || rate_ <= 0) return;
    for (;;) {
        const auto room = std::int64_t(sink_->framesFree());
        if (room <= 0) return;
        if (queue_.empty()) {
            double ahead = double(written_ - sink_->framesPlayed()) / sampleRate_;
            // A sound server may take silence fed in small pieces faster than it plays it
            // (PulseAudio took it at four times real time), and the clock read from the device
            // then raced: the silence goes no further ahead of real time than of the device.
            if (clockBeforeDevice_)
                ahead = std::max(ahead, (cursorTimeLocked() + movedBack_ - clockBeforeDevice_()) / rate_);
            if (ahead < kSilenceLeadSeconds) {
                const std::int64_t before = written_;
                writeSilenceLocked(
                    std::min(room, std::int64_t(std::ceil((kSilenceLeadSeconds - ahead) * sampleRate_))));
                if (soundSinceStart_) idleSinceSound_ += written_ - before;
            }
            return;
        }
        if (!writeQueuedLocked(room)) return;
    }
}

void SampleBufferAudioRenderer::releaseDevice()
{
    std::unique_ptr<plat::AudioOutputSink> device;
    bool started;
    {
        std::lock_guard guard(mutex_);
        device = std::move(sink_);
        started = deviceStarted_;
        deviceStarted_ = false;
    }
    if (device && started) device->stop();
}

void SampleBufferAudioRenderer::writeSilenceLocked(std::int64_t deviceFrames)
{
    scratch_.assign(std::size_t(deviceFrames) * std::size_t(channels_), 0.0f);
    written_ += std::int64_t(sink_->write(scratch_.data(), std::size_t(deviceFrames)));
}

bool SampleBufferAudioRenderer::writeQueuedLocked(std::int64_t room)
{
    AudioSampleBuffer& front = queue_.front();
    const std::int64_t total = front.frameCount();
    double cursor = cursorTimeLocked();
    const double frontTime = front.pts ? *front.pts + double(frontOffset_) / sampleRate_ : cursor;
    const double oneFrame = 1.0 / sampleRate_;
    if (frontTime < cursor - oneFrame && idleSinceSound_ > 0) {
        // The silence that kept the device running since the last sound stood for no media: sound
        // that comes late after it (a burst after the queue ran dry) plays where that silence
        // began rather than being dropped, and the clock goes back with it.
        const double back = std::min(cursor - frontTime, rate_ * double(idleSinceSound_) / sampleRate_);
        anchorTime_ -= back;
        movedBack_ += back;
        cursor -= back;
    }
    idleSinceSound_ = 0;
    if (frontTime > cursor + oneFrame) {
        // Starts later than the device is: silence until its time.
        const auto gap = std::int64_t(std::llround((frontTime - cursor) / rate_ * sampleRate_));
        const std::int64_t before = written_;
        writeSilenceLocked(std::max<std::int64_t>(1, std::min(room, gap)));
        return written_ > before;
    }
    if (frontTime < cursor - oneFrame) {
        // Its beginning is already past: drop that part.
        frontOffset_ += std::size_t(std::llround((cursor - frontTime) * sampleRate_));
    }
    const std::int64_t remaining = total - std::int64_t(frontOffset_);
    if (remaining <= 0) {
        queue_.pop_front();
        frontOffset_ = 0;
        return true;
    }
    const auto deviceFrames = std::min(room, std::max<std::int64_t>(1, std::int64_t(double(remaining) / rate_)));
    scratch_.resize(std::size_t(deviceFrames) * std::size_t(channels_));
    for (std::int64_t i = 0; i < deviceFrames; ++i) {
        const auto source = std::min(total - 1, std::int64_t(frontOffset_) + std::int64_t(double(i) * rate_));
        std::copy_n(front.samples.begin() + source * channels_, channels_, scratch_.begin() + i * channels_);
    }
    const auto taken = std::int64_t(sink_->write(scratch_.data(), std::size_t(deviceFrames)));
    written_ += taken;
    if (taken > 0) soundSinceStart_ = true;
    frontOffset_ += std::size_t(std::llround(double(taken) * rate_));
    if (std::int64_t(frontOffset_) >= total) {
        queue_.pop_front();
        frontOffset_ = 0;
    }
    return taken > 0;
}

} // namespace brisen
