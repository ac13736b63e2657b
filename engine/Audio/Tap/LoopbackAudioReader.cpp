/*
 * Runs a worker thread that repeatedly takes one step. Each step checks the output's lead against
 * the playhead, picks the next segment index, fetches and decodes that segment, trims audio
 * already emitted, and emits the rest shifted into source time. The step state (`nextIndex_`,
 * `lastDecodedEndPTS_`, `pendingDiscontinuity_`, the miss streak) lives on the worker only.
 * `stopped_` is shared with other threads under `mutex_`.
 */
#include "engine/Audio/Tap/LoopbackAudioReader.h"

#include "engine/Diagnostics/EngineLog.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace brisen {

namespace {

constexpr double tapRate = 48000.0;

// 4800 samples starting at 10.0 end at 10.1.
double chunkEnd(const AudioTapChunk& chunk) { return chunk.ptsSeconds + double(chunk.buffer.size()) / tapRate; }

} // namespace

LoopbackAudioReader::Dependencies LoopbackAudioReader::Dependencies::readingFrom(std::shared_ptr<TapSegmentSource> source)
{
    Dependencies d;
    // Each closure holds the source, keeping it alive as long as the dependencies live.
    d.shiftSeconds = [source] { return source->shiftSeconds(); };
    d.anchorIndex = [source](double t) { return source->anchorIndex(t); };
    d.initData = [source](int64_t index) { return source->initData(index); };
    d.segmentData = [source](int64_t index) { return source->segmentData(index); };
    d.highestStoredIndex = [source] { return source->highestStoredIndex(); };
    return d;
}

std::shared_ptr<LoopbackAudioReader> LoopbackAudioReader::create(Dependencies deps)
{
    return create(std::move(deps), Timings{});
}

std::shared_ptr<LoopbackAudioReader> LoopbackAudioReader::create(Dependencies deps, Timings timings)
{
    // The constructor is private, so creation always yields a shared_ptr, which `start` needs for
    // `weak_from_this`.
    return std::shared_ptr<LoopbackAudioReader>(new LoopbackAudioReader(std::move(deps), timings));
}

LoopbackAudioReader::LoopbackAudioReader(Dependencies deps, Timings timings)
    : deps_(std::move(deps))
    , timings_(timings)
{
}

LoopbackAudioReader::~LoopbackAudioReader()
{
    stop();
    if (!worker_.joinable()) return;
    // The last reference can be dropped inside `workerLoop`; a thread cannot join itself, so it is
    // detached.
    if (worker_.get_id() == std::this_thread::get_id())
        worker_.detach();
    else
        worker_.join();
}

void LoopbackAudioReader::start()
{
    // A second `start` is ignored.
    if (worker_.joinable()) return;
    worker_ = std::thread([weak = weak_from_this()] {
        pthread_setname_np(pthread_self(), "brisen.audiotap");
        workerLoop(weak);
    });
}

void LoopbackAudioReader::workerLoop(const std::weak_ptr<LoopbackAudioReader>& weak)
{
    for (;;) {
        // The strong reference is held only for one step, so the reader can be destroyed between
        // steps.
        auto self = weak.lock();
        if (!self || self->isStopped()) return;
        // After an emit the next step follows at once; otherwise the worker sleeps.
        if (self->runOnce() != StepResult::emitted) self->idleWait();
    }
}

void LoopbackAudioReader::idleWait()
{
    std::unique_lock lock(mutex_);
    condition_.wait_for(lock, std::chrono::duration<double>(timings_.idleWaitSeconds), [this] { return stopped_; });
}

void LoopbackAudioReader::stop()
{
    {
        std::lock_guard guard(mutex_);
        stopped_ = true;
    }
    condition_.notify_all();
}

bool LoopbackAudioReader::isStopped() const
{
    std::lock_guard guard(mutex_);
    return stopped_;
}

bool LoopbackAudioReader::leadNeedsResync(double playhead, double lastEnd) const
{
    // With the defaults, a playhead of 30 and an end of 27.5 resync, because 27.5 < 28.
    if (lastEnd < playhead - timings_.behindLimit) return true;
    // The output may legitimately run a lead plus one segment ahead; more than that (with the
    // same margin as behind) means the playhead jumped back.
    return lastEnd - playhead > timings_.leadSeconds + longestSegmentSeconds_ + timings_.behindLimit;
}

LoopbackAudioReader::StepResult LoopbackAudioReader::resync(double playhead)
{
    // Nothing is emitted here; the next step decodes from the anchored index.
    nextIndex_ = deps_.anchorIndex(playhead);
    lastDecodedEndPTS_.reset();
    pendingDiscontinuity_ = true;
    missStreak_ = 0;
    return StepResult::resynced;
}

LoopbackAudioReader::StepResult LoopbackAudioReader::runOnce()
{
    const double p = deps_.playhead().value_or(0.0);
    if (lastDecodedEndPTS_) {
        if (leadNeedsResync(p, *lastDecodedEndPTS_)) return resync(p);
        // For example, an end of 40 against a playhead of 30 reaches the lead of 10, so the reader
        // waits.
        if (*lastDecodedEndPTS_ - p >= timings_.leadSeconds) return StepResult::waiting;
    }
    const int64_t index = nextIndex_.value_or(deps_.anchorIndex(p));
    nextIndex_ = index;

    const auto media = deps_.segmentData(index);
    if (!media) return handleMissingSegment(index);
    missStreak_ = 0;
    const auto init = deps_.initData(index);
    // With no init section the same index is retried on the next step.
    if (!init) return StepResult::waiting;

    auto chunks = deps_.decodeSegment(*init, *media);
    if (chunks.empty()) {
        EngineLog::emit("[AudioTap] seg" + std::to_string(index) + " yielded no audio, skipping");
        nextIndex_ = index + 1;
        pendingDiscontinuity_ = true;
        return StepResult::waiting;
    }
    // Chunks running from 100.0 to 106.0 record a segment span of 6 s.
    longestSegmentSeconds_ = std::max(longestSegmentSeconds_, chunkEnd(chunks.back()) - chunks.front().ptsSeconds);
    emitChunks(std::move(chunks));
    nextIndex_ = index + 1;
    return StepResult::emitted;
}

LoopbackAudioReader::StepResult LoopbackAudioReader::handleMissingSegment(int64_t index)
{
    // The segment has not been produced yet, so this is not counted as a miss.
    if (deps_.highestStoredIndex() < index) {
        missStreak_ = 0;
        return StepResult::waiting;
    }
    // With the defaults, three looks about 0.25 s apart mark the segment as evicted.
    if (++missStreak_ >= timings_.evictedAfterMisses) {
        EngineLog::emit("[AudioTap] seg" + std::to_string(index) + " evicted, skipping");
        nextIndex_ = index + 1;
        pendingDiscontinuity_ = true;
        missStreak_ = 0;
    }
    return StepResult::waiting;
}

void LoopbackAudioReader::emitChunks(std::vector<AudioTapChunk> chunks)
{
    // The shift is read once per segment and applied to all its chunks.
    const double shift = deps_.shiftSeconds();
    for (auto& chunk : chunks) {
        const double end = chunkEnd(chunk);
        if (lastDecodedEndPTS_ && !pendingDiscontinuity_) {
            // Audio up to the last emitted end already went out; only what lies beyond it is new.
            const double overlap = *lastDecodedEndPTS_ - chunk.ptsSeconds;
            // A chunk that ends within half a sample of the last end holds nothing new.
            if (end <= *lastDecodedEndPTS_ + 0.5 / tapRate) continue;
            if (overlap > 0.5 / tapRate) {
                // With a last end of 10.0 and a chunk at 9.99, the overlap is 0.01 s, so 480
                // samples are dropped and the chunk then starts at 10.0.
                const auto skip = std::min(chunk.buffer.size(), std::size_t(overlap * tapRate + 0.5));
                chunk.buffer.erase(chunk.buffer.begin(), chunk.buffer.begin() + std::ptrdiff_t(skip));
                chunk.ptsSeconds += double(skip) / tapRate;
            }
        }
        // Only the first buffer after a resync or a skip carries the discontinuity flag.
        deps_.emit(AudioTapBuffer{std::move(chunk.buffer), chunk.ptsSeconds + shift, pendingDiscontinuity_});
        pendingDiscontinuity_ = false;
        lastDecodedEndPTS_ = end;
    }
}

} // namespace brisen
