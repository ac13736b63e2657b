#pragma once
// LoopbackAudioReader: feeds the audio tap on the native path. The system player decodes the
// audio itself from the fragmented-MP4 segments the remux session stores; this reader walks the
// same stored segments on a thread of its own, starting at the segment under the player's
// playhead, decodes their audio (through `decodeSegment`) and emits tap buffers stamped with
// source time (segment time plus the session's shift), keeping a bounded lead over the playhead.
//
// It reaches the store, the segment index and the player only through Dependencies (the store's
// part usually read from a TapSegmentSource), so the facade's tap and the diagnostic probe share
// it.
//
// Following the playhead: segments are decoded back to back until the output reaches
// `leadSeconds` past the playhead, then the reader waits. Only a jump of the playhead re-syncs
// it at the playhead's segment (with a discontinuity): the playhead more than `behindLimit`
// ahead of the output, or more than the lead plus the longest segment seen (plus `behindLimit`)
// behind it. Audio already emitted is never emitted again while following, so the output runs
// forward in source time and every break of continuity is flagged.
//
// Segments: one not yet produced is waited for; one the store has passed but does not hold
// (evicted) is skipped after `evictedAfterMisses` looks; one that yields no audio is skipped at
// once. Nothing is thrown.
//
// Threads: start() starts the worker ("brisen.audiotap"), the only caller of runOnce() and of
// the dependency closures. stop() from any thread, any number of times; a sleeping worker wakes
// at once. The worker holds the reader weakly; destroying the reader stops it and joins the
// worker (or detaches it when the last reference goes on the worker itself).
#include "engine/Audio/Tap/AudioTapBuffer.h"
#include "engine/Audio/Tap/TapSegmentSource.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brisen {

class LoopbackAudioReader : public std::enable_shared_from_this<LoopbackAudioReader> {
public:
    struct Dependencies {
        // The player's position on the segment timeline; none is taken as 0.
        std::function<std::optional<double>()> playhead;
        // Seconds added to a segment time to give the source time.
        std::function<double()> shiftSeconds;
        // The segment index holding a segment time.
        std::function<int64_t(double)> anchorIndex;
        // The init section for a segment index; none while not available.
        std::function<std::optional<std::string>(int64_t)> initData;
        // The stored bytes of a segment, without waiting; none when not stored.
        std::function<std::optional<std::string>(int64_t)> segmentData;
        // The highest index the store has received; -1 when none or the store is gone.
        std::function<int64_t()> highestStoredIndex;
        std::function<std::vector<AudioTapChunk>(const std::string& init, const std::string& segment)> decodeSegment;
        std::function<void(AudioTapBuffer)> emit;

        // The store's five fields read from `source`; playhead, decodeSegment and emit are left
        // to the caller.
        static Dependencies readingFrom(std::shared_ptr<TapSegmentSource> source);
    };

    struct Timings {
        double idleWaitSeconds = 0.25;
        double leadSeconds = 10.0;
        double behindLimit = 2.0;
        int evictedAfterMisses = 3;
    };

    enum class StepResult { emitted, waiting, resynced };

    static std::shared_ptr<LoopbackAudioReader> create(Dependencies deps);
    static std::shared_ptr<LoopbackAudioReader> create(Dependencies deps, Timings timings);
    ~LoopbackAudioReader();
    LoopbackAudioReader(const LoopbackAudioReader&) = delete;
    LoopbackAudioReader& operator=(const LoopbackAudioReader&) = delete;

    void start();
    void stop();
    bool isStopped() const;

    // One step; called only by the worker (and by tests, which then start no worker).
    StepResult runOnce();

private:
    LoopbackAudioReader(Dependencies deps, Timings timings);
    static void workerLoop(const std::weak_ptr<LoopbackAudioReader>& weak);
    bool leadNeedsResync(double playhead, double lastEnd) const;
    StepResult resync(double playhead);
    StepResult handleMissingSegment(int64_t index);
    void emitChunks(std::vector<AudioTapChunk> chunks);
    void idleWait();

    const Dependencies deps_;
    const Timings timings_;

    mutable std::mutex mutex_; // guards stopped_ (with condition_)
    std::condition_variable condition_;
    bool stopped_ = false;
    std::thread worker_;

    // The worker's own state (runOnce only).
    std::optional<int64_t> nextIndex_;
    std::optional<double> lastDecodedEndPTS_;
    bool pendingDiscontinuity_ = true;
    int missStreak_ = 0;
    double longestSegmentSeconds_ = 0;
};

} // namespace brisen
