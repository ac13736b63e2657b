// AVIOReader, persistent mode: one long ranged GET per generation feeding the byte window,
// and the read loop that serves FFmpeg from it, detours, reconnects and gives up.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HTTP/AVIOReader.h"
#include "engine/IO/HTTP/AVIOReaderInternals.h"
#include "engine/IO/HTTP/SlowReadDiagnostics.h"

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brisen {

using namespace http_detail;

// ---- the connection -----------------------------------------------------------------------

void AVIOReader::retire(std::shared_ptr<Connection> connection)
{
    std::vector<std::shared_ptr<Connection>> finished;
    {
        std::lock_guard guard(retiredMutex_);
        retired_.push_back(std::move(connection));
        auto it = std::partition(retired_.begin(), retired_.end(), [](auto& c) { return !c->done.load(); });
        finished.assign(std::make_move_iterator(it), std::make_move_iterator(retired_.end()));
        retired_.erase(it, retired_.end());
    }
    for (auto& c : finished)
        if (c->thread.joinable()) c->thread.join();
}

void AVIOReader::startPersistentConnection(int64_t start, std::optional<int64_t> bound)
{
    std::shared_ptr<Connection> old;
    int generation;
    {
        std::unique_lock guard(winMutex_);
        waitForWindowCopiesLocked(guard);
        generation = ++connGeneration_;
        winStart_ = start;
        window_.clear();
        connEnded_ = false;
        connStatus_ = 0;
        connRetryAfter_ = 0;
        old = std::move(activeConn_);
        winCond_.notify_all();
    }
    if (old) {
        old->token.cancel();
        retire(std::move(old));
    }
    if (isClosed()) return;

    plat::CurlTransfer::Request request;
    request.url = requestTarget();
    request.headers = headersFor(request.url);
    request.range = plat::CurlTransfer::ByteRange {start, bound ? std::optional<int64_t>(start + *bound - 1) : std::nullopt};

    auto conn = std::make_shared<Connection>();
    conn->generation = generation;
    std::lock_guard guard(winMutex_);
    if (generation != connGeneration_ || isClosed()) return;
    activeConn_ = conn;
    conn->thread = std::thread([this, conn, request = std::move(request)] {
        plat::CurlTransfer transfer(transferOptions(timings_.persistentIdleTimeout));
        const int gen = conn->generation;
        auto result = transfer.perform(
            request, [&](const plat::CurlTransfer::ResponseHead& head) { return persistentReceivedResponse(head, gen); },
            [&](std::span<const uint8_t> bytes) { return appendPersistentData(bytes, gen); }, &conn->token);
        persistentConnectionEnded(result, gen);
        conn->done.store(true);
    });
}

bool AVIOReader::resolveOptimisticOpen()
{
    std::shared_ptr<Connection> abandoned;
    bool haveSize;
    {
        std::unique_lock guard(winMutex_);
        waitForWindowCopiesLocked(guard);
        haveSize = fileSize_.load() >= 1;
        if (!haveSize) {
            ++connGeneration_;
            abandoned = std::move(activeConn_);
            window_.clear();
            connEnded_ = true;
            // A source that refuses us outright needs no probes and must not be streamed.
            if (isGone(connStatus_)) failureStatus_.store(static_cast<int>(connStatus_));
            winCond_.notify_all();
        }
    }
    if (abandoned) {
        abandoned->token.cancel();
        retire(std::move(abandoned));
    }
    return haveSize;
}

bool AVIOReader::persistentReceivedResponse(const plat::CurlTransfer::ResponseHead& head, int generation)
{
    const long status = head.status;
    const double retryAfter = (status == 429 || status == 503) ? parseRetryAfter(head) : 0;
    int64_t start = 0;
    {
        std::lock_guard guard(winMutex_);
        if (generation == connGeneration_) {
            connStatus_ = status;
            connRetryAfter_ = retryAfter;
            start = winStart_;
            if (!isLive_ && fileSize_.load() < 1) {
                if (auto size = sizeFromResponse(head, start)) fileSize_.store(*size);
            }
            winCond_.notify_all();
        }
    }
    // Bytes from anywhere but the requested offset would land in the wrong place.
    const auto body = bodyStart(head, start);
    switch (body.kind) {
    case BodyStart::Kind::atOffset:
        recordResolvedURL(head.finalUrl);
        return true;
    case BodyStart::Kind::rangeIgnored:
        EngineLog::emit("[AVIOReader] server ignored Range (200 for offset " + std::to_string(start) + "); rejecting body",
                        EngineLog::Category::demux);
        return false;
    case BodyStart::Kind::elsewhere:
        EngineLog::emit("[AVIOReader] 206 starts at " + std::to_string(body.first) + ", not at offset "
                            + std::to_string(start) + "; rejecting body",
                        EngineLog::Category::demux);
        return false;
    case BodyStart::Kind::noBody:
        break;
    }
    if (isGone(status)) invalidateResolvedURL();
    return false;
}

bool AVIOReader::appendPersistentData(std::span<const uint8_t> bytes, int generation)
{
    std::unique_lock lock(winMutex_);
    if (window_.size() + bytes.size() > window_.capacity()) waitForWindowCopiesLocked(lock);
    if (generation != connGeneration_ || fullyClosed_.load()) {
        staleGenDroppedBytes_ += static_cast<int64_t>(bytes.size());
        return false;
    }
    // The window reaches its full size on any stream read slower than it arrives; sizing it
    // once spares the moves and page faults of growing there step by step.
    // A small file (a subtitle) gets a window of its own size.
    if (window_.capacity() == 0) {
        int64_t want = kWindowAhead + kTrimAbove + 1024 * 1024;
        if (const int64_t total = fileSize_.load(); total > 0 && !isLive_)
            want = std::clamp<int64_t>(total - winStart_, static_cast<int64_t>(bytes.size()), want);
        window_.reserve(static_cast<std::size_t>(want));
    }
    window_.reserve(window_.size() + bytes.size());
    // Copy without the lock, so the read loop keeps serving meanwhile; the bytes join the
    // window (and count) only once they are all in place.
    const auto [head, tail] = window_.spaceAtBack(bytes.size());
    windowCopyIn_ = true;
    lock.unlock();
    std::memcpy(head.data(), bytes.data(), head.size());
    if (!tail.empty()) std::memcpy(tail.data(), bytes.data() + head.size(), tail.size());
    lock.lock();
    windowCopyIn_ = false;
    if (windowCopyWaiters_ > 0) winCond_.notify_all();
    if (generation != connGeneration_ || fullyClosed_.load()) {
        staleGenDroppedBytes_ += static_cast<int64_t>(bytes.size());
        return false;
    }
    window_.commitBack(bytes.size());
    cumulative_.fetch_add(static_cast<int64_t>(bytes.size()));
    if (readerWantsEnd_ > 0 && winStart_ + static_cast<int64_t>(window_.size()) >= readerWantsEnd_) winCond_.notify_all();
    // Back-pressure: hold the transfer (and with it the socket) while FFmpeg is far behind.
    while (generation == connGeneration_ && !isClosed()) {
        const int64_t ahead = static_cast<int64_t>(window_.size()) - std::max<int64_t>(position_.load() - winStart_, 0);
        if (ahead <= kWindowAhead) break;
        ++winWaiters_;
        winCond_.wait_for(lock, timings_.backPressureRecheck);
        --winWaiters_;
    }
    return generation == connGeneration_ && !isClosed();
}

void AVIOReader::persistentConnectionEnded(const plat::CurlTransfer::Result& result, int generation)
{
    int64_t buffered = 0;
    bool current;
    {
        std::lock_guard guard(winMutex_);
        current = generation == connGeneration_;
        if (current) {
            connEnded_ = true;
            buffered = static_cast<int64_t>(window_.size()) - std::max<int64_t>(position_.load() - winStart_, 0);
        }
        winCond_.notify_all();
    }
    using F = plat::CurlTransfer::Failure;
    if (current && !result.ok() && result.failure != F::cancelled && result.failure != F::stopped)
        EngineLog::emit("[AVIOReader] Persistent conn gen=" + std::to_string(generation)
                            + " ended with error: " + result.message,
                        EngineLog::Category::demux);
    if (current && isLive_)
        EngineLog::emit("[AVIOReader] Live source: connection ended gen=" + std::to_string(generation)
                            + " buffered=" + std::to_string(buffered / 1024) + "KB; reconnect will fire when buffer drains",
                        EngineLog::Category::demux);
}

void AVIOReader::waitForWindowCopiesLocked(std::unique_lock<std::mutex>& lock)
{
    // A copy in or out is one bounded memcpy, so this wait is short and needs no timeout.
    while (windowCopyOut_ || windowCopyIn_) {
        ++windowCopyWaiters_;
        winCond_.wait(lock);
        --windowCopyWaiters_;
    }
}

void AVIOReader::trimWindowLocked()
{
    const int64_t consumed = position_.load() - winStart_;
    if (consumed > kTrimAbove) {
        const int64_t drop = std::min<int64_t>(consumed - kKeepBehind, static_cast<int64_t>(window_.size()));
        window_.dropFront(static_cast<std::size_t>(drop));
        winStart_ += drop;
    }
}

// ---- reconnect rules ----------------------------------------------------------------------

bool AVIOReader::recordReconnectAndShouldGiveUp(long status)
{
    const int64_t fetched = cumulative_.load();
    const int64_t delta = fetched - bytesAtLastReconnect_;
    unproductiveReconnects_ = delta < kProductiveBytes ? unproductiveReconnects_ + 1 : 0;
    bytesAtLastReconnect_ = fetched;
    return unproductiveReconnects_ > reconnectLimit(status, fetched > 0);
}

void AVIOReader::backoffBeforeReconnect(int streak, double retryAfter)
{
    const double delay = backoffSeconds(streak, retryAfter, timings_);
    if (delay <= 0) return;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay));
    while (!isClosed()) {
        const auto left = end - Clock::now();
        if (left <= Clock::duration::zero()) break;
        std::unique_lock lock(winMutex_);
        winCond_.wait_for(lock, std::min<Clock::duration>(left, timings_.backoffSlice),
                          [&] { return isClosed(); });
    }
}

void AVIOReader::plannedReconnect(int64_t at, SlowReadDiagnostics& counters)
{
    ++counters.reconnects;
    unproductiveReconnects_ = 0;
    bytesAtLastReconnect_ = cumulative_.load();
    startPersistentConnection(at, std::nullopt);
}

// ---- the read loop ------------------------------------------------------------------------

int32_t AVIOReader::readPersistent(uint8_t* buf, int32_t size)
{
    const auto started = Clock::now();
    int64_t startPosition;
    int startGeneration;
    int64_t startStale;
    {
        std::lock_guard guard(winMutex_);
        startPosition = position_.load();
        startGeneration = connGeneration_;
        startStale = staleGenDroppedBytes_;
    }
    if (size <= 0) return 0;

    SlowReadDiagnostics counters;
    counters.thresholdMs = timings_.slowReadThresholdMs;
    int32_t copied = 0;
    auto finish = [&](int32_t result) {
        const double elapsed = msSince(started);
        // Only a slow read takes the lock its log line needs.
        if (counters.isSlow(elapsed)) {
            int gen;
            {
                std::lock_guard guard(winMutex_);
                counters.staleGenDroppedBytes = staleGenDroppedBytes_ - startStale;
                gen = connGeneration_;
            }
            if (auto line = counters.line(elapsed, startPosition, {startGeneration, gen}))
                EngineLog::emit(*line, EngineLog::Category::demux);
        }
        return result;
    };
    auto orFail = [&](int fallback) { return finish(copied > 0 ? copied : fallback); };
    auto giveUpCode = [&](long status) {
        if (isLive_) return AVERROR(EIO);
        // A refusing source is reported as what it is, not as an anonymous failure.
        const int code = errorForStatus(status);
        if (code != -1) failureStatus_.store(isGone(status) ? static_cast<int>(status) : 0);
        return status >= 400 ? code : -1;
    };
    auto servedDetour = [&](int64_t at, int n) {
        {
            std::lock_guard guard(winMutex_);
            position_.store(at + n);
            winCond_.notify_all();
        }
        copied += n;
        unproductiveReconnects_ = 0;
        rateLimitStreak_ = 0;
        reportPhase(ReaderNetworkPhase::flowing);
        if (at == detourRunNextExpected_)
            detourRunBytes_ += n;
        else
            detourRunBytes_ = n;
        detourRunNextExpected_ = at + n;
    };

    while (copied < size) {
        if (isClosed()) return orFail(-1);
        if (deadlinePassed()) {
            readDeadlineFired_.store(true);
            return orFail(-1);
        }
        std::unique_lock lock(winMutex_);
        const int64_t p = position_.load();

        if (!activeConn_) {
            lock.unlock();
            plannedReconnect(p, counters);
            continue;
        }

        if (p < winStart_) {
            lock.unlock();
            if (isLive_ || fileSize_.load() < 1) {
                plannedReconnect(p, counters);
                continue;
            }
            if (p == detourRunNextExpected_ && detourRunBytes_ >= kDetourRunMove) {
                // Reading sequentially far behind the connection: move the connection here.
                detourRunNextExpected_ = -1;
                detourRunBytes_ = 0;
                plannedReconnect(p, counters);
                continue;
            }
            const auto t0 = Clock::now();
            const auto serve = serveFromDetour(buf + copied, size - copied, p, true);
            const double ms = msSince(t0);
            if (serve.kind == DetourKind::served) {
                ++counters.detourCount;
                if (ms > 2.0) ++counters.detourFetches;
                counters.detourMs += ms;
                servedDetour(p, serve.bytes);
                continue;
            }
            if (serve.kind == DetourKind::rateLimited) {
                ++rateLimitStreak_;
                if (rateLimitStreak_ >= 7) {
                    EngineLog::emit("[AVIOReader] Detour rate-limit gave up at offset " + std::to_string(p) + " ("
                                        + std::to_string(rateLimitStreak_) + " consecutive 429/503)",
                                    EngineLog::Category::demux);
                    return orFail(-1);
                }
                const auto b0 = Clock::now();
                backoffBeforeReconnect(rateLimitStreak_, serve.retryAfter);
                counters.backoffMs += msSince(b0);
                continue;
            }
            if (isClosed()) return orFail(-1);
            if (deadlinePassed()) {
                readDeadlineFired_.store(true);
                return orFail(-1);
            }
            plannedReconnect(p, counters);
            continue;
        }

        const int64_t rel = p - winStart_;
        if (rel < static_cast<int64_t>(window_.size())) {
            const int64_t n = std::min<int64_t>(size - copied, static_cast<int64_t>(window_.size()) - rel);
            // Copy without the lock, so the connection keeps appending meanwhile: appends
            // only write the free part of the ring, and nothing moves or frees its memory
            // while windowCopyOut_ is set.
            const auto [head, tail] = window_.regions(static_cast<std::size_t>(rel), static_cast<std::size_t>(n));
            windowCopyOut_ = true;
            lock.unlock();
            std::memcpy(buf + copied, head.data(), head.size());
            if (!tail.empty()) std::memcpy(buf + copied + head.size(), tail.data(), tail.size());
            lock.lock();
            windowCopyOut_ = false;
            position_.store(p + n);
            copied += static_cast<int32_t>(n);
            trimWindowLocked();
            unproductiveReconnects_ = 0;
            rateLimitStreak_ = 0;
            if (winWaiters_ > 0 || windowCopyWaiters_ > 0) winCond_.notify_all();
            lock.unlock();
            reportPhase(ReaderNetworkPhase::flowing);
            continue;
        }

        const int64_t end = winStart_ + static_cast<int64_t>(window_.size());
        const int64_t size64 = fileSize_.load();
        if (!isLive_ && size64 > 0 && p >= size64) {
            lock.unlock();
            return orFail(AVERROR_EOF);
        }
        if (p > end + kForwardWait) {
            lock.unlock();
            if (!isLive_) {
                if (const auto serve = serveFromDetour(buf + copied, size - copied, p, false);
                    serve.kind == DetourKind::served) {
                    ++counters.detourCount;
                    servedDetour(p, serve.bytes);
                    continue;
                }
            }
            plannedReconnect(p, counters);
            continue;
        }
        if (connEnded_) {
            const long status = connStatus_;
            const double retryAfter = connRetryAfter_;
            lock.unlock();
            int streak = 0;
            std::string reason;
            if (status == 429 || status == 503) {
                ++rateLimitStreak_;
                if (rateLimitStreak_ > 6)
                    reason = std::to_string(rateLimitStreak_) + " consecutive 429/503";
                else
                    streak = rateLimitStreak_;
            } else if (recordReconnectAndShouldGiveUp(status)) {
                reason = std::to_string(unproductiveReconnects_) + " unproductive";
            } else {
                streak = unproductiveReconnects_;
            }
            if (!reason.empty()) {
                EngineLog::emit("[AVIOReader] Persistent reconnect exhausted at offset " + std::to_string(end) + " status="
                                    + std::to_string(status) + " (" + reason + ")" + (isLive_ ? " [live source lost]" : ""),
                                EngineLog::Category::demux);
                reportPhase(ReaderNetworkPhase::flowing);
                return orFail(giveUpCode(status));
            }
            EngineLog::emit("[AVIOReader] Persistent conn ended at offset " + std::to_string(end) + " status="
                                + std::to_string(status) + ", reconnecting (streak=" + std::to_string(streak)
                                + " retryAfter=" + decimalText(retryAfter) + "s)",
                            EngineLog::Category::demux);
            lastUnplannedReconnectNs_.store(nowNs());
            reportPhase(ReaderNetworkPhase::reconnecting);
            const auto b0 = Clock::now();
            backoffBeforeReconnect(streak, retryAfter);
            counters.backoffMs += msSince(b0);
            ++counters.reconnects;
            startPersistentConnection(end, std::nullopt);
            continue;
        }

        // The connection is alive and the position is just ahead of it: wait for bytes.
        auto waitEnd = Clock::now() + timings_.stallWait;
        const int64_t deadlineNs = readDeadlineNs_.load();
        if (deadlineNs != kNoDeadline) waitEnd = std::min(waitEnd, Clock::time_point(Clock::duration(deadlineNs)));
        const int generation = connGeneration_;
        const auto w0 = Clock::now();
        // Any broadcast ends the wait: new bytes, a seek, a new generation, a close or a
        // deadline change; the loop then looks again.
        // Bytes that trickle in short of what the read needs are picked up when the wait
        // times out (the end moved, so that is no stall).
        readerWantsEnd_ = p + (size - copied);
        if (size64 > 0 && !isLive_) readerWantsEnd_ = std::min(readerWantsEnd_, size64);
        ++winWaiters_;
        const auto woke = winCond_.wait_until(lock, waitEnd);
        --winWaiters_;
        readerWantsEnd_ = 0;
        const bool changed = woke == std::cv_status::no_timeout || generation != connGeneration_
            || winStart_ + static_cast<int64_t>(window_.size()) != end || connEnded_ || position_.load() != p;
        lock.unlock();
        ++counters.stallWaits;
        counters.stallWaitMs += msSince(w0);
        if (changed) {
            ++counters.stallSignaled;
            continue;
        }
        if (deadlinePassed() || isClosed()) continue;
        if (recordReconnectAndShouldGiveUp(0)) {
            EngineLog::emit("[AVIOReader] Persistent stall gave up at offset " + std::to_string(end) + " ("
                                + std::to_string(unproductiveReconnects_) + " unproductive)"
                                + (isLive_ ? " [live source lost]" : ""),
                            EngineLog::Category::demux);
            reportPhase(ReaderNetworkPhase::flowing);
            return orFail(isLive_ ? AVERROR(EIO) : -1);
        }
        EngineLog::emit("[AVIOReader] Persistent stall at offset " + std::to_string(end) + ", reconnecting",
                        EngineLog::Category::demux);
        lastUnplannedReconnectNs_.store(nowNs());
        reportPhase(ReaderNetworkPhase::reconnecting);
        const auto b0 = Clock::now();
        backoffBeforeReconnect(unproductiveReconnects_, 0);
        counters.backoffMs += msSince(b0);
        ++counters.reconnects;
        startPersistentConnection(end, std::nullopt);
    }
    return finish(copied);
}

} // namespace brisen
