// AVIOReader, persistent mode: one long ranged GET per generation feeding the byte window.
// The read loop that serves FFmpeg from it is AVIOReader+PersistentRead.cpp.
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

#include <pthread.h>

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
    request.range =
        plat::CurlTransfer::ByteRange{start, bound ? std::optional<int64_t>(start + *bound - 1) : std::nullopt};

    auto conn = std::make_shared<Connection>();
    conn->generation = generation;
    std::lock_guard guard(winMutex_);
    if (generation != connGeneration_ || isClosed()) return;
    activeConn_ = conn;
    conn->thread = std::thread([this, conn, request = std::move(request)] {
        pthread_setname_np(pthread_self(), "avio.conn");
        plat::CurlTransfer transfer(transferOptions(timings_.persistentIdleTimeout));
        const int gen = conn->generation;
        auto result = transfer.perform(
            request,
            [&](const plat::CurlTransfer::ResponseHead& head) { return persistentReceivedResponse(head, gen); },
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
    const auto body = answerStart(head, start);
    if (body.kind == AnswerStart::Kind::atOffset) {
        recordResolvedURL(head.finalUrl);
        return true;
    }
    if (body.kind != AnswerStart::Kind::noBody) {
        EngineLog::emit("[AVIOReader] " + body.refusal(status, head.contentRange(), start) + "; rejecting body",
                        EngineLog::Category::demux);
        return false;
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
    // The window's full size is mapped at once but used from what a reader that keeps up
    // needs (what stays behind until a trim, and as much room ahead), growing in place by half
    // each time reading falls behind: every fresh page costs a fault and a zeroing, which a
    // fast download through a window it never fills would pay for nothing. A small file (a
    // subtitle) gets a window of its own size.
    if (const auto needed = static_cast<int64_t>(window_.size() + bytes.size());
        needed > static_cast<int64_t>(window_.capacity())) {
        int64_t full = kWindowAhead + kTrimAbove + 1024 * 1024;
        if (const int64_t total = fileSize_.load(); total > 0 && !isLive_)
            full = std::clamp<int64_t>(total - winStart_, static_cast<int64_t>(bytes.size()), full);
        const auto capacity = static_cast<int64_t>(window_.capacity());
        if (capacity == 0) window_.reserveAddressSpace(static_cast<std::size_t>(full));
        const int64_t step = capacity == 0 ? kTrimAbove + kKeepBehind : capacity + capacity / 2;
        window_.reserve(static_cast<std::size_t>(std::max(std::min(step, full), needed)));
    }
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
    if (readerWantsEnd_ > 0 && winStart_ + static_cast<int64_t>(window_.size()) >= readerWantsEnd_)
        winCond_.notify_all();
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
    noteRefusedAnswer(result); // before the wake-up, so the waiting read sees it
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
        EngineLog::emit("[AVIOReader] Persistent conn gen=" + std::to_string(generation) +
                            " ended with error: " + result.message,
                        EngineLog::Category::demux);
    if (current && isLive_)
        EngineLog::emit("[AVIOReader] Live source: connection ended gen=" + std::to_string(generation) + " buffered=" +
                            std::to_string(buffered / 1024) + "KB; reconnect will fire when buffer drains",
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

} // namespace brisen
