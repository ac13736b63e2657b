#pragma once
// The audio tap's stream: the feeder's side (AudioTapChannel::yield / finish, any thread) and the
// consumer's handle (AudioTapStream). The channel keeps the newest `capacity` buffers: a consumer
// that falls behind loses the oldest ones and never blocks the feeder.
//
// The stream terminates once, when the feeder finishes it or the consumer stops listening
// (cancel() or destroying the handle); the termination handler then runs on the thread that
// ended it. Buffers yielded after termination are dropped. A finished stream still hands out
// the buffers it holds; a cancelled one hands out nothing more.
#include "engine/Audio/Tap/AudioTapBuffer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace brisen {

class AudioTapChannel {
public:
    explicit AudioTapChannel(std::size_t capacity);

    void yield(AudioTapBuffer buffer);
    void finish();
    // The consumer stops listening: held buffers are dropped and the stream terminates.
    void cancel();
    // Runs once at termination (at once when the stream already terminated).
    void setOnTermination(std::function<void()> handler);

    // Waits up to `wait` for the next buffer; none when nothing came or the stream ended.
    std::optional<AudioTapBuffer> next(std::chrono::milliseconds wait);
    // Terminated and nothing left to hand out.
    bool isFinished() const;
    bool isTerminated() const;
    std::size_t bufferedCount() const;

private:
    void terminateLocked(std::unique_lock<std::mutex>& lock);

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<AudioTapBuffer> buffers_;  // guarded by mutex_
    bool terminated_ = false;             // guarded by mutex_
    std::function<void()> onTermination_; // guarded by mutex_; run outside it
};

// The consumer's handle: move-only; destroying it stops listening.
class AudioTapStream {
public:
    explicit AudioTapStream(std::shared_ptr<AudioTapChannel> channel);
    ~AudioTapStream();
    AudioTapStream(AudioTapStream&&) noexcept = default;
    AudioTapStream& operator=(AudioTapStream&& other) noexcept;
    AudioTapStream(const AudioTapStream&) = delete;
    AudioTapStream& operator=(const AudioTapStream&) = delete;

    // Waits up to `wait` for the next buffer (any thread); none when nothing came in time or
    // the stream has ended.
    std::optional<AudioTapBuffer> next(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // The stream ended and every buffer it held was handed out.
    bool isFinished() const;
    void cancel();

private:
    std::shared_ptr<AudioTapChannel> channel_;
};

} // namespace brisen
