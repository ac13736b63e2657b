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

SampleBufferAudioRenderer::SampleBufferAudioRenderer(std::unique_ptr<plat::AudioOutputSink> sink)
    : sink_(std::move(sink))
{
}

SampleBufferAudioRenderer::~SampleBufferAudioRenderer()
{
    std::lock_guard guard(mutex_);
    if (deviceStarted_) sink_->stop();
}

void SampleBufferAudioRenderer::enqueue(AudioSampleBuffer buffer)
{
    if (buffer.channels <= 0 || buffer.sampleRate <= 0 || buffer.samples.empty()) return;
    std::lock_guard guard(mutex_);
    if (!deviceStarted_ || buffer.sampleRate != sampleRate_ || buffer.channels != channels_) startDeviceLocked(buffer);
    queue_.push_back(std::move(buffer));
}

void SampleBufferAudioRenderer::startDeviceLocked(const AudioSampleBuffer& format)
{
    std::optional<double> now = timeLocked();
    if (!now && clockBeforeDevice_) now = clockBeforeDevice_();
    if (deviceStarted_) sink_->stop();
    deviceStarted_ = sink_->start(format.sampleRate, format.channels);
    sampleRate_ = format.sampleRate;
    channels_ = format.channels;
    queue_.clear();
    frontOffset_ = 0;
    written_ = 0;
    anchorFrames_ = 0;
    if (now) anchorTime_ = *now;
    if (deviceStarted_ && rate_ == 0) sink_->setPaused(true);
}

bool SampleBufferAudioRenderer::isReadyForMoreMediaData() const { return queuedSeconds() < kReadyAheadSeconds; }

double SampleBufferAudioRenderer::queuedSeconds() const
{
    std::lock_guard guard(mutex_);
    double queued = 0;
    for (const auto& buffer : queue_) queued += buffer.duration();
    if (!queue_.empty() && sampleRate_ > 0) queued -= double(frontOffset_) / sampleRate_;
    return queued;
}

void SampleBufferAudioRenderer::flush()
{
    std::lock_guard guard(mutex_);
    queue_.clear();
    frontOffset_ = 0;
    if (!deviceStarted_) return;
    const std::optional<double> now = timeLocked();
    sink_->stop();
    deviceStarted_ = sink_->start(sampleRate_, channels_);
    written_ = 0;
    anchorFrames_ = 0;
    if (now) anchorTime_ = *now;
    if (deviceStarted_ && rate_ == 0) sink_->setPaused(true);
}

void SampleBufferAudioRenderer::setClockBeforeDevice(std::function<double()> clock)
{
    std::lock_guard guard(mutex_);
    clockBeforeDevice_ = std::move(clock);
}

float SampleBufferAudioRenderer::volume() const
{
    std::lock_guard guard(mutex_);
    return sink_->volume();
}

void SampleBufferAudioRenderer::setVolume(float linear)
{
    std::lock_guard guard(mutex_);
    sink_->setVolume(linear);
}

void SampleBufferAudioRenderer::setTimeline(double rate, double time)
{
    std::lock_guard guard(mutex_);
    rate_ = rate;
    anchorTime_ = time;
    if (!deviceStarted_) return;
    if (rate == 0) {
        sink_->setPaused(true);
        anchorFrames_ = sink_->framesPlayed();
        return;
    }
    // What the device holds was laid out for the old timeline: start it afresh.
    sink_->stop();
    deviceStarted_ = sink_->start(sampleRate_, channels_);
    written_ = 0;
    anchorFrames_ = 0;
}

std::optional<double> SampleBufferAudioRenderer::currentTime() const
{
    std::lock_guard guard(mutex_);
    return timeLocked();
}

std::optional<double> SampleBufferAudioRenderer::timeLocked() const
{
    if (!deviceStarted_ || sampleRate_ <= 0) return std::nullopt;
    if (rate_ == 0) return anchorTime_;
    return anchorTime_ + rate_ * double(sink_->framesPlayed() - anchorFrames_) / sampleRate_;
}

double SampleBufferAudioRenderer::cursorTimeLocked() const
{
    return anchorTime_ + rate_ * double(written_ - anchorFrames_) / sampleRate_;
}

double SampleBufferAudioRenderer::bufferedAheadSeconds() const
{
    std::lock_guard guard(mutex_);
    if (!deviceStarted_ || sampleRate_ <= 0) return 0;
    return double(written_ - sink_->framesPlayed()) / sampleRate_;
}

bool SampleBufferAudioRenderer::deviceIsNull() const
{
    std::lock_guard guard(mutex_);
    return sink_->isNull();
}

void SampleBufferAudioRenderer::pump()
{
    std::lock_guard guard(mutex_);
    if (!deviceStarted_ || rate_ <= 0) return;
    for (;;) {
        const auto room = std::int64_t(sink_->framesFree());
        if (room <= 0) return;
        if (queue_.empty()) {
            const double ahead = double(written_ - sink_->framesPlayed()) / sampleRate_;
            if (ahead < kSilenceLeadSeconds)
                writeSilenceLocked(
                    std::min(room, std::int64_t(std::ceil((kSilenceLeadSeconds - ahead) * sampleRate_))));
            return;
        }
        if (!writeQueuedLocked(room)) return;
    }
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
    const double cursor = cursorTimeLocked();
    const double frontTime = front.pts ? *front.pts + double(frontOffset_) / sampleRate_ : cursor;
    const double oneFrame = 1.0 / sampleRate_;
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
    frontOffset_ += std::size_t(std::llround(double(taken) * rate_));
    if (std::int64_t(frontOffset_) >= total) {
        queue_.pop_front();
        frontOffset_ = 0;
    }
    return taken > 0;
}

} // namespace brisen
