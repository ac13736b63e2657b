/*
 * Implements the tap's bounded hand-off: a channel keeps a deque of buffers under one mutex, with
 * a condition variable waking waiting consumers. Termination is one-shot and runs the stored
 * handler outside the lock. An AudioTapStream holds the channel through a shared pointer and
 * cancels it when it is destroyed or assigned over.
 */
#include "engine/Audio/Tap/AudioTapStream.h"

namespace brisen {

AudioTapChannel::AudioTapChannel(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity)
{
}

void AudioTapChannel::yield(AudioTapBuffer buffer)
{
    {
        std::lock_guard guard(mutex_);
        if (terminated_) return;
        // A full channel drops its oldest entry: holding a, b, c with capacity 3, yielding d
        // leaves b, c, d.
        if (buffers_.size() >= capacity_) buffers_.pop_front();
        buffers_.push_back(std::move(buffer));
    }
    ready_.notify_all();
}

void AudioTapChannel::finish()
{
    std::unique_lock lock(mutex_);
    terminateLocked(lock);
}

void AudioTapChannel::cancel()
{
    std::unique_lock lock(mutex_);
    // Clearing before termination makes `next` return none at once.
    buffers_.clear();
    terminateLocked(lock);
}

void AudioTapChannel::terminateLocked(std::unique_lock<std::mutex>& lock)
{
    if (terminated_) return;
    terminated_ = true;
    // Moving the handler out guarantees it runs only once.
    auto handler = std::move(onTermination_);
    onTermination_ = nullptr;
    // Unlocking before notifying and calling lets the handler call back into the channel without
    // deadlock.
    lock.unlock();
    ready_.notify_all();
    if (handler) handler();
}

void AudioTapChannel::setOnTermination(std::function<void()> handler)
{
    std::unique_lock lock(mutex_);
    if (!terminated_) {
        onTermination_ = std::move(handler);
        return;
    }
    lock.unlock();
    // A channel that already ended runs the handler at once, on the caller's thread.
    if (handler) handler();
}

std::optional<AudioTapBuffer> AudioTapChannel::next(std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, wait, [&] { return !buffers_.empty() || terminated_; });
    // Reached on a timeout, or on a termination with nothing left.
    if (buffers_.empty()) return std::nullopt;
    AudioTapBuffer buffer = std::move(buffers_.front());
    buffers_.pop_front();
    return buffer;
}

bool AudioTapChannel::isFinished() const
{
    std::lock_guard guard(mutex_);
    return terminated_ && buffers_.empty();
}

bool AudioTapChannel::isTerminated() const
{
    std::lock_guard guard(mutex_);
    return terminated_;
}

std::size_t AudioTapChannel::bufferedCount() const
{
    std::lock_guard guard(mutex_);
    return buffers_.size();
}

AudioTapStream::AudioTapStream(std::shared_ptr<AudioTapChannel> channel)
    : channel_(std::move(channel))
{
}

// A moved-from handle has a null channel, so destroying it cancels nothing.
AudioTapStream::~AudioTapStream() { cancel(); }

AudioTapStream& AudioTapStream::operator=(AudioTapStream&& other) noexcept
{
    if (this != &other) {
        // The channel held before the assignment is cancelled, as destroying it would.
        cancel();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

std::optional<AudioTapBuffer> AudioTapStream::next(std::chrono::milliseconds wait)
{
    return channel_ ? channel_->next(wait) : std::nullopt;
}

// A handle with no channel counts as finished.
bool AudioTapStream::isFinished() const { return !channel_ || channel_->isFinished(); }

void AudioTapStream::cancel()
{
    if (channel_) channel_->cancel();
}

} // namespace brisen
