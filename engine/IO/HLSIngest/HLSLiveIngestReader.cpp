/*
 * Runs the reader's lifecycle around the ingest loop. The constructor wires the FIFO and fetcher
 * to the configuration. The ingest thread starts at most once, under startLock_, on the first read
 * or format query. close() cancels the token, the companion, the FIFO and the format wait. What
 * the loop publishes (terminal error, target duration, companion, format hint, timestamp offset)
 * sits under startLock_, and the queries copy it out. The "format settled" flag has its own mutex
 * and a condition variable, which resolveSegmentFormatHint() waits on.
 */
#include "engine/IO/HLSIngest/HLSLiveIngestReader.h"

#include <pthread.h>

namespace brisen {

HLSLiveIngestReader::HLSLiveIngestReader(std::string playlistURL, Role role, Configuration configuration)
    : playlistURL_(std::move(playlistURL))
    , role_(role)
    , configuration_(std::move(configuration))
    , clock_(configuration_.clock ? configuration_.clock : HLSIngestClock::system())
    , fifo_(configuration_.timings.fifoCapacity)
    , fetcher_(configuration_.timings, clock_, ingestToken_, configuration_.extraCaPem)
{
}

std::shared_ptr<HLSLiveIngestReader> HLSLiveIngestReader::make(std::string playlistURL, Configuration configuration)
{
    // The public overload always builds a mainVideo reader; companionAudio readers come only from
    // resolveCompanion through the private overload.
    return make(std::move(playlistURL), Role::mainVideo, configuration);
}

std::shared_ptr<HLSLiveIngestReader> HLSLiveIngestReader::make(std::string playlistURL, Role role,
                                                               const Configuration& configuration)
{
    // Plain new because the constructor is private; shared ownership is what later makes
    // shared_from_this() in startIfNeeded() valid.
    return std::shared_ptr<HLSLiveIngestReader>(new HLSLiveIngestReader(std::move(playlistURL), role, configuration));
}

HLSLiveIngestReader::~HLSLiveIngestReader()
{
    // The loop holds a reference until it returns, so the thread is ending (or is this one).
    if (!ingestThread_.joinable()) return;
    // The last reference can drop inside the ingest thread's own lambda; joining the current
    // thread would throw std::system_error, so it detaches instead.
    if (ingestThread_.get_id() == std::this_thread::get_id())
        ingestThread_.detach();
    else
        ingestThread_.join();
}

void HLSLiveIngestReader::startIfNeeded()
{
    std::lock_guard guard(startLock_);
    // A closed reader never starts, and started_ makes a second read or format query a no-op.
    if (started_ || closed_) return;
    started_ = true;
    // The captured shared_ptr keeps the reader alive for the whole loop, even if every owner lets
    // go meanwhile.
    ingestThread_ = std::thread([self = shared_from_this()]() mutable {
        pthread_setname_np(pthread_self(), self->role_ == Role::mainVideo ? "hls.ingest" : "hls.ingest.aud");
        self->runIngest();
        self.reset(); // may destroy the reader here, on its own thread
    });
}

int32_t HLSLiveIngestReader::read(uint8_t* buffer, int32_t size)
{
    // Checked before startIfNeeded(), so a malformed call neither starts the ingest nor blocks.
    if (!buffer || size <= 0) return -1;
    startIfNeeded();
    return static_cast<int32_t>(fifo_.read(buffer, size));
}

int64_t HLSLiveIngestReader::seek(int64_t, int32_t) { return -1; }

void HLSLiveIngestReader::close()
{
    std::shared_ptr<HLSLiveIngestReader> companion;
    bool wasStarted = false;
    {
        std::lock_guard guard(startLock_);
        closed_ = true;
        wasStarted = started_;
        // The companion is taken out under the lock but closed after it is released, so no lock of
        // this reader is held while the companion closes.
        companion = std::move(companionAudioReader_);
        companionAudioReader_.reset();
    }
    // Cancelling the token ends in-flight requests and pauses; cancelling the FIFO then wakes a
    // blocked read(), and settleFormat() wakes a format waiter.
    ingestToken_.cancel();
    if (companion) companion->close();
    fifo_.cancel();
    settleFormat();
    // A running loop invalidates its transfer itself when it returns; one never started would
    // otherwise keep it.
    if (!wasStarted) fetcher_.invalidate();
}

// Only the FIFO is cancelled here: the loop keeps fetching until its next write is refused.
void HLSLiveIngestReader::cancel() { fifo_.cancel(); }

std::optional<HLSIngestError> HLSLiveIngestReader::terminalError() const
{
    std::lock_guard guard(startLock_);
    return terminalError_;
}

std::optional<double> HLSLiveIngestReader::upstreamTargetDuration() const
{
    std::lock_guard guard(startLock_);
    return upstreamTargetDuration_;
}

std::shared_ptr<IOReader> HLSLiveIngestReader::companionAudioReader() const
{
    std::lock_guard guard(startLock_);
    return companionAudioReader_;
}

std::optional<int64_t> HLSLiveIngestReader::packedAudioTimestampOffset90k() const
{
    std::lock_guard guard(startLock_);
    return packedAudioTimestampOffset90k_;
}

std::optional<std::string> HLSLiveIngestReader::resolveSegmentFormatHint()
{
    startIfNeeded();
    {
        std::unique_lock lock(formatMutex_);
        // Returns on the flag or on timeout alike; formatMutex_ is released before startLock_ is
        // taken, so the two are never held together.
        formatCondition_.wait_for(lock, configuration_.timings.formatHintWait, [this] { return formatResolved_; });
    }
    std::lock_guard guard(startLock_);
    return segmentFormatHint_;
}

void HLSLiveIngestReader::installCompanion(std::shared_ptr<HLSLiveIngestReader> companion)
{
    std::shared_ptr<HLSLiveIngestReader> released;
    {
        std::lock_guard guard(startLock_);
        if (!closed_) {
            // The exchange moves any earlier companion into `released`, which is destroyed only
            // after the lock is gone; resetting `companion` lets the check below close it only
            // when the reader was already closed.
            released = std::exchange(companionAudioReader_, std::move(companion));
            companion.reset();
        }
    }
    // Closed meanwhile: the companion goes with its main reader.
    if (companion) companion->close();
}

void HLSLiveIngestReader::publishSegmentFormat(const LiveSegmentFormatHint& format)
{
    {
        std::lock_guard guard(startLock_);
        // Both fields are written before settleFormat(), so a waiter that wakes reads the
        // published hint, not an empty one.
        segmentFormatHint_ = format.hint;
        packedAudioTimestampOffset90k_ = format.packedAudioTimestampOffset90k;
    }
    settleFormat();
}

void HLSLiveIngestReader::settleFormat()
{
    {
        std::lock_guard guard(formatMutex_);
        // Set under the mutex before notifying, so a waiter can't check the flag and then miss the
        // wakeup; it is never cleared, so later waits return at once.
        formatResolved_ = true;
    }
    formatCondition_.notify_all();
}

} // namespace brisen
