// AVIOReader, persistent mode: the read loop that serves FFmpeg from the byte window, detours
// behind it, moves the connection, reconnects with back-off and gives up by fixed rules.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HTTP/AVIOReader.h"
#include "engine/IO/HTTP/AVIOReaderInternals.h"
#include "engine/IO/HTTP/SlowReadDiagnostics.h"
#include "platform/Dispatch/WaitUntil.h"

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brisen {

using namespace http_detail;

// One read of the persistent mode: where its bytes go, how far it got, and what it spent its
// time on (for the slow-read line).
struct AVIOReader::PersistentRead {
    uint8_t* buf = nullptr;
    int32_t size = 0;
    int32_t copied = 0;
    Clock::time_point started;
    int64_t startPosition = 0;
    int startGeneration = 0;
    int64_t startStale = 0;
    SlowReadDiagnostics counters;

    uint8_t* dst() const { return buf + copied; }
    int32_t room() const { return size - copied; }
};

// ---- the loop -----------------------------------------------------------------------------

int32_t AVIOReader::readPersistent(uint8_t* buf, int32_t size)
{
    PersistentRead read;
    read.buf = buf;
    read.size = size;
    read.started = Clock::now();
    {
        std::lock_guard guard(winMutex_);
        read.startPosition = position_.load();
        read.startGeneration = connGeneration_;
        read.startStale = staleGenDroppedBytes_;
    }
    if (size <= 0) return 0;
    read.counters.thresholdMs = timings_.slowReadThresholdMs;
    ReadEnd end;
    while (read.copied < size && !end) end = persistentStep(read);
    logIfSlow(read);
    return read.copied > 0 ? read.copied : end.value_or(-1);
}

AVIOReader::ReadEnd AVIOReader::persistentStep(PersistentRead& read)
{
    if (isClosed()) return -1;
    if (answerRefused_.load()) return AVERROR(EPROTO);
    if (lowSpeedGaveUp_) return isLive_ ? AVERROR(EIO) : -1;
    if (deadlinePassed()) {
        readDeadlineFired_.store(true);
        return -1;
    }
    std::unique_lock lock(winMutex_);
    const int64_t p = position_.load();
    if (!activeConn_) {
        lock.unlock();
        return plannedReconnect(read, p);
    }
    if (p < winStart_) {
        lock.unlock();
        return readBehindWindow(read, p);
    }
    if (p - winStart_ < static_cast<int64_t>(window_.size())) {
        copyFromWindowLocked(read, p, lock);
        return std::nullopt;
    }
    return readPastWindowLocked(read, p, lock);
}

// ---- steps --------------------------------------------------------------------------------

// A backward seek beyond what the window kept: a detour block, unless the reading has moved
// back here for good.
AVIOReader::ReadEnd AVIOReader::readBehindWindow(PersistentRead& read, int64_t p)
{
    if (isLive_ || fileSize_.load() < 1 || sampledReads_.load()) return plannedReconnect(read, p);
    if (p == detourRunNextExpected_ && detourRunBytes_ >= timings_.detourRunMoveBytes) {
        // Reading sequentially far behind the connection: move the connection here.
        detourRunNextExpected_ = -1;
        detourRunBytes_ = 0;
        return plannedReconnect(read, p);
    }
    const auto t0 = Clock::now();
    const auto serve = serveFromDetour(read.dst(), read.room(), p, true);
    const double ms = msSince(t0);
    switch (serve.kind) {
    case DetourKind::served:
        if (ms > timings_.detourFetchMs) ++read.counters.detourFetches;
        read.counters.detourMs += ms;
        servedDetour(read, p, serve.bytes);
        return std::nullopt;
    case DetourKind::rateLimited: return retryRateLimitedDetour(read, p, serve.retryAfter);
    case DetourKind::unavailable: break;
    }
    if (isClosed()) return -1;
    if (deadlinePassed()) {
        readDeadlineFired_.store(true);
        return -1;
    }
    return plannedReconnect(read, p);
}

AVIOReader::ReadEnd AVIOReader::retryRateLimitedDetour(PersistentRead& read, int64_t p, double retryAfter)
{
    if (++rateLimitStreak_ >= timings_.rateLimitGiveUpStreak) {
        EngineLog::emit("[AVIOReader] Detour rate-limit gave up at offset " + std::to_string(p) + " (" +
                            std::to_string(rateLimitStreak_) + " consecutive 429/503)",
                        EngineLog::Category::demux);
        return -1;
    }
    const auto b0 = Clock::now();
    backoffBeforeReconnect(rateLimitStreak_, retryAfter);
    read.counters.backoffMs += msSince(b0);
    return std::nullopt; // the detour is tried again
}

void AVIOReader::copyFromWindowLocked(PersistentRead& read, int64_t p, std::unique_lock<std::mutex>& lock)
{
    const int64_t rel = p - winStart_;
    const int64_t n = std::min<int64_t>(read.room(), static_cast<int64_t>(window_.size()) - rel);
    // Copy without the lock, so the connection keeps appending meanwhile: appends only write
    // the free part of the ring, and nothing moves or frees its memory while windowCopyOut_
    // is set.
    const auto [head, tail] = window_.regions(static_cast<std::size_t>(rel), static_cast<std::size_t>(n));
    windowCopyOut_ = true;
    lock.unlock();
    std::memcpy(read.dst(), head.data(), head.size());
    if (!tail.empty()) std::memcpy(read.dst() + head.size(), tail.data(), tail.size());
    lock.lock();
    windowCopyOut_ = false;
    position_.store(p + n);
    read.copied += static_cast<int32_t>(n);
    trimWindowLocked();
    unproductiveReconnects_ = 0;
    rateLimitStreak_ = 0;
    if (winWaiters_ > 0 || windowCopyWaiters_ > 0) winCond_.notify_all();
    lock.unlock();
    reportPhase(ReaderNetworkPhase::flowing);
}

// The position at or beyond the window's end: the end of the resource, a far seek, a
// connection that ended, or bytes still on their way.
AVIOReader::ReadEnd AVIOReader::readPastWindowLocked(PersistentRead& read, int64_t p,
                                                     std::unique_lock<std::mutex>& lock)
{
    const int64_t end = winStart_ + static_cast<int64_t>(window_.size());
    const int64_t total = fileSize_.load();
    if (!isLive_ && total > 0 && p >= total) return AVERROR_EOF;
    const bool sampled = sampledReads_.load();
    if (p > end + (sampled ? kSampledWaitBytes : timings_.forwardWaitBytes)) {
        lock.unlock();
        return readFarAhead(read, p);
    }
    // A live source brings the rest only at its own pace: what has come goes to FFmpeg at once,
    // rather than after the whole read's size (the AVIO buffer: seconds of a broadcast).
    if ((isLive_ || sampled) && read.copied > 0) return 0;
    if (connEnded_) {
        const long status = connStatus_;
        const double retryAfter = connRetryAfter_;
        lock.unlock();
        return reconnectEndedConnection(read, end, status, retryAfter);
    }
    return waitForConnectionLocked(read, p, lock);
}

// A forward seek far beyond what the connection delivered: a cached block if one holds the
// position, else the connection moves there.
AVIOReader::ReadEnd AVIOReader::readFarAhead(PersistentRead& read, int64_t p)
{
    if (!isLive_) {
        if (const auto serve = serveFromDetour(read.dst(), read.room(), p, false); serve.kind == DetourKind::served) {
            servedDetour(read, p, serve.bytes);
            return std::nullopt;
        }
    }
    return plannedReconnect(read, p);
}

// The connection ended before delivering the position: it resumes where it stopped, after a
// back-off, unless the give-up rules say the source is gone.
AVIOReader::ReadEnd AVIOReader::reconnectEndedConnection(PersistentRead& read, int64_t end, long status,
                                                         double retryAfter)
{
    int streak = 0;
    std::string reason;
    const bool rangeIgnored = needsIgnoredRange(end);
    if (rangeIgnored) {
        // Asking again would be answered the same way.
        reason = "server ignores Range";
    } else {
        reason = reconnectGiveUpReason(status, streak);
    }
    if (!reason.empty()) {
        EngineLog::emit("[AVIOReader] Persistent reconnect exhausted at offset " + std::to_string(end) + " status=" +
                            std::to_string(status) + " (" + reason + ")" + (isLive_ ? " [live source lost]" : ""),
                        EngineLog::Category::demux);
        reportPhase(ReaderNetworkPhase::flowing);
        return rangeIgnored ? AVERROR(ESPIPE) : giveUpCode(status);
    }
    EngineLog::emit("[AVIOReader] Persistent conn ended at offset " + std::to_string(end) +
                        " status=" + std::to_string(status) + ", reconnecting (streak=" + std::to_string(streak) +
                        " retryAfter=" + decimalText(retryAfter) + "s)",
                    EngineLog::Category::demux);
    return unplannedReconnect(read, end, streak, retryAfter);
}

// The connection is alive and the position just ahead of it: wait for its bytes. Any
// broadcast ends the wait (new bytes, a seek, a new generation, a close, a deadline change)
// and the loop looks again; silence for the stall wait reconnects.
AVIOReader::ReadEnd AVIOReader::waitForConnectionLocked(PersistentRead& read, int64_t p,
                                                        std::unique_lock<std::mutex>& lock)
{
    const int64_t end = winStart_ + static_cast<int64_t>(window_.size());
    const int64_t total = fileSize_.load();
    const int generation = connGeneration_;
    if (generation != lowSpeedGeneration_) {
        lowSpeedGeneration_ = generation;
        lowSpeedWaited_ = {};
        lowSpeedBytes_ = 0;
    }
    const auto w0 = Clock::now();
    const bool lowSpeedRule = timings_.lowSpeedTime.count() > 0 && timings_.lowSpeedBytesPerSecond > 0;
    // Woken when the low-speed stretch is complete, to judge it.
    auto waitEnd = w0 +
        (lowSpeedRule ? std::min<Clock::duration>(timings_.stallWait, timings_.lowSpeedTime - lowSpeedWaited_)
                      : Clock::duration(timings_.stallWait));
    const int64_t deadlineNs = readDeadlineNs_.load();
    if (deadlineNs != kNoDeadline) waitEnd = std::min(waitEnd, Clock::time_point(Clock::duration(deadlineNs)));
    // The connection wakes the read only once all it asked for is there; bytes that trickle
    // in short of that are picked up when the wait times out (the end moved: no stall).
    // A live read takes whatever comes first (see readPastWindowLocked()).
    readerWantsEnd_ = isLive_ || sampledReads_.load() ? p + 1 : p + read.room();
    if (total > 0 && !isLive_) readerWantsEnd_ = std::min(readerWantsEnd_, total);
    ++winWaiters_;
    const auto woke = winCond_.wait_until(lock, waitEnd);
    --winWaiters_;
    readerWantsEnd_ = 0;
    const int64_t newEnd = winStart_ + static_cast<int64_t>(window_.size());
    const bool sameConnection = generation == connGeneration_ && !connEnded_;
    const bool changed =
        woke == std::cv_status::no_timeout || !sameConnection || newEnd != end || position_.load() != p;
    lock.unlock();
    ++read.counters.stallWaits;
    read.counters.stallWaitMs += msSince(w0);
    if (lowSpeedRule && sameConnection && !isClosed()) {
        lowSpeedWaited_ += Clock::now() - w0;
        lowSpeedBytes_ += std::max<int64_t>(newEnd - end, 0);
        if (lowSpeedWaited_ >= timings_.lowSpeedTime) {
            const double seconds = std::chrono::duration<double>(lowSpeedWaited_).count();
            const bool slow =
                static_cast<double>(lowSpeedBytes_) < static_cast<double>(timings_.lowSpeedBytesPerSecond) * seconds;
            const int64_t brought = lowSpeedBytes_;
            lowSpeedWaited_ = {};
            lowSpeedBytes_ = 0;
            if (!slow) lowSpeedStreak_ = 0;
            // From the read position: the few bytes the read still waits behind are asked again
            // rather than dropped with the window.
            if (slow && !deadlinePassed()) return reconnectSlowConnection(read, p, brought, seconds);
        }
    }
    if (changed) {
        ++read.counters.stallSignaled;
        return std::nullopt;
    }
    if (deadlinePassed() || isClosed()) return std::nullopt;         // the loop's first checks end it
    if (Clock::now() - w0 < timings_.stallWait) return std::nullopt; // woken to judge the rate
    return reconnectStalledConnection(read, end);
}

AVIOReader::ReadEnd AVIOReader::reconnectStalledConnection(PersistentRead& read, int64_t end)
{
    if (const auto refused = refuseUnreachableOffset(end)) return refused;
    if (recordReconnectAndShouldGiveUp(0)) {
        EngineLog::emit("[AVIOReader] Persistent stall gave up at offset " + std::to_string(end) + " (" +
                            std::to_string(unproductiveReconnects_) + " unproductive)" +
                            (isLive_ ? " [live source lost]" : ""),
                        EngineLog::Category::demux);
        reportPhase(ReaderNetworkPhase::flowing);
        return isLive_ ? AVERROR(EIO) : -1;
    }
    EngineLog::emit("[AVIOReader] Persistent stall at offset " + std::to_string(end) + ", reconnecting",
                    EngineLog::Category::demux);
    return unplannedReconnect(read, end, unproductiveReconnects_, 0);
}

// A connection below the low-speed floor: a stall like silence, on a streak of its own; the new
// connection starts at `at`, the read position.
AVIOReader::ReadEnd AVIOReader::reconnectSlowConnection(PersistentRead& read, int64_t at, int64_t brought,
                                                        double seconds)
{
    if (const auto refused = refuseUnreachableOffset(at)) return refused;
    const int64_t fetched = cumulative_.load();
    lowSpeedStreak_ = fetched - bytesAtLowSpeedStall_ < timings_.productiveReconnectBytes ? lowSpeedStreak_ + 1 : 1;
    bytesAtLowSpeedStall_ = fetched;
    const auto now = Clock::now();
    if (lowSpeedStreak_ == 1)
        lowSpeedStreakBegan_ =
            now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The user waits through every stall of the streak and the back-offs between them.
    const auto stalledFor = now - lowSpeedStreakBegan_;
    const std::string what = "Persistent conn below " + std::to_string(timings_.lowSpeedBytesPerSecond) +
        " B/s at offset " + std::to_string(at) + " (" + std::to_string(brought) + " bytes in " + decimalText(seconds) +
        "s of waiting)";
    if (lowSpeedStreak_ > reconnectLimit(0, fetched > 0, timings_) || stalledFor >= timings_.lowSpeedGiveUpAfter) {
        char spent[32];
        std::snprintf(spent, sizeof spent, "%.1f", std::chrono::duration<double>(stalledFor).count());
        EngineLog::emit("[AVIOReader] " + what + "; stall gave up (" + std::to_string(lowSpeedStreak_) + " in a row)" +
                            " after " + spent + "s of low speed" + (isLive_ ? " [live source lost]" : ""),
                        EngineLog::Category::demux);
        lowSpeedGaveUp_ = true;
        std::shared_ptr<Connection> active;
        {
            std::lock_guard guard(winMutex_);
            active = activeConn_;
        }
        if (active) active->token.cancel(); // the trickle holds a socket for nothing
        reportPhase(ReaderNetworkPhase::flowing);
        return isLive_ ? AVERROR(EIO) : -1;
    }
    EngineLog::emit("[AVIOReader] " + what + ", reconnecting (streak=" + std::to_string(lowSpeedStreak_) + ")",
                    EngineLog::Category::demux);
    return unplannedReconnect(read, at, lowSpeedStreak_, 0);
}

// ---- reconnects, detours, give-ups --------------------------------------------------------

AVIOReader::ReadEnd AVIOReader::unplannedReconnect(PersistentRead& read, int64_t end, int streak, double retryAfter)
{
    lastUnplannedReconnectNs_.store(nowNs());
    reportPhase(ReaderNetworkPhase::reconnecting);
    const auto b0 = Clock::now();
    backoffBeforeReconnect(streak, retryAfter);
    read.counters.backoffMs += msSince(b0);
    ++read.counters.reconnects;
    // The new connection resumes where the old one stopped, not at the read position.
    startPersistentConnection(end, std::nullopt);
    return std::nullopt;
}

// Moving the connection to where the reading is: no log, no phase change.
AVIOReader::ReadEnd AVIOReader::plannedReconnect(PersistentRead& read, int64_t at)
{
    if (const auto refused = refuseUnreachableOffset(at)) return refused;
    ++read.counters.reconnects;
    unproductiveReconnects_ = 0;
    bytesAtLastReconnect_ = cumulative_.load();
    startPersistentConnection(at, std::nullopt);
    return std::nullopt;
}

void AVIOReader::servedDetour(PersistentRead& read, int64_t at, int bytes)
{
    ++read.counters.detourCount;
    {
        std::lock_guard guard(winMutex_);
        position_.store(at + bytes);
        winCond_.notify_all();
    }
    read.copied += bytes;
    unproductiveReconnects_ = 0;
    rateLimitStreak_ = 0;
    reportPhase(ReaderNetworkPhase::flowing);
    detourRunBytes_ = at == detourRunNextExpected_ ? detourRunBytes_ + bytes : bytes;
    detourRunNextExpected_ = at + bytes;
}

int AVIOReader::giveUpCode(long status)
{
    if (isLive_) return AVERROR(EIO);
    // A refusing source is reported as what it is, not as an anonymous failure.
    const int code = errorForStatus(status);
    if (code != -1) failureStatus_.store(isGone(status) ? static_cast<int>(status) : 0);
    return status >= 400 ? code : -1;
}

void AVIOReader::logIfSlow(const PersistentRead& read)
{
    const double elapsed = msSince(read.started);
    // Only a slow read takes the lock its log line needs.
    if (!read.counters.isSlow(elapsed)) return;
    auto counters = read.counters;
    int generation;
    {
        std::lock_guard guard(winMutex_);
        counters.staleGenDroppedBytes = staleGenDroppedBytes_ - read.startStale;
        generation = connGeneration_;
    }
    if (auto line = counters.line(elapsed, read.startPosition, {read.startGeneration, generation}))
        EngineLog::emit(*line, EngineLog::Category::demux);
}

std::string AVIOReader::reconnectGiveUpReason(long status, int& streak)
{
    if (status == 429 || status == 503) {
        if (++rateLimitStreak_ >= timings_.rateLimitGiveUpStreak)
            return std::to_string(rateLimitStreak_) + " consecutive 429/503";
        streak = rateLimitStreak_;
        return {};
    }
    if (recordReconnectAndShouldGiveUp(status)) return std::to_string(unproductiveReconnects_) + " unproductive";
    streak = unproductiveReconnects_;
    return {};
}

bool AVIOReader::recordReconnectAndShouldGiveUp(long status)
{
    const int64_t fetched = cumulative_.load();
    const int64_t delta = fetched - bytesAtLastReconnect_;
    unproductiveReconnects_ = delta < timings_.productiveReconnectBytes ? unproductiveReconnects_ + 1 : 0;
    bytesAtLastReconnect_ = fetched;
    return unproductiveReconnects_ > reconnectLimit(status, fetched > 0, timings_);
}

void AVIOReader::backoffBeforeReconnect(int streak, double retryAfter)
{
    const double delay = backoffSeconds(streak, retryAfter, timings_);
    if (delay <= 0) return;
    plat::waitUntil(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay)),
                    closeToken_);
}

} // namespace brisen
