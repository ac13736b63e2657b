/*
 * Serves FFmpeg's custom AVIO read and seek callbacks from an HTTP source. open learns the size
 * either from a persistent data connection or from range and HEAD probes, and read then dispatches
 * to the persistent window, to seekable chunk fetches or to a single streaming download. The
 * streaming download runs on its own thread and fills streamBuffer_ under streamMutex_ with
 * back-pressure. Each restart is told apart by a generation number, and its first bytes are judged
 * against the kept head to spot a source that started over. Live sources reconnect with backoff
 * and give up by streak limits. close first cancels everything through markClosed, then joins
 * threads and shuts down the blocking runner; every wait re-checks isClosed.
 */
#include "engine/IO/HTTP/AVIOReader.h"

#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HTTP/AVIOReaderInternals.h"
#include "engine/IO/HTTP/BlockingRequestRunner.h"
#include "engine/IO/HTTP/ContentRange.h"
#include "platform/Dispatch/WaitUntil.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>

namespace brisen {

using namespace http_detail;

namespace {
// Process-wide default throttle, read by each constructor whose Config has no throttleKbps.
// Negative values are stored as 0, which means no throttle.
std::atomic<int> gSourceThrottleKbps{0};
} // namespace

void AVIOReader::setSourceThrottleKbpsForTesting(int kbps) { gSourceThrottleKbps.store(std::max(kbps, 0)); }

int AVIOReader::sourceThrottleKbpsForTesting() { return gSourceThrottleKbps.load(); }

AVIOReader::Config AVIOReader::sidecarConfig(std::string url, HeaderMap extraHeaders)
{
    // Only the URL and headers are set; every other field keeps Config's defaults.
    return Config{.url = std::move(url), .extraHeaders = std::move(extraHeaders)};
}

AVIOReader::AVIOReader(Config config)
    : url_(std::move(config.url))
    , extraHeaders_(std::move(config.extraHeaders))
    , chunkSize_(std::max(config.chunkSize, 1))
    , prefetchEnabled_(config.prefetchEnabled)
    , boundedInitialFetch_(config.boundedInitialFetch
                               ? std::optional<int64_t>(std::max<int64_t>(*config.boundedInitialFetch, 1))
                               : std::nullopt)
    , isLive_(config.isLive)
    , chunkRequestTimeout_(config.chunkRequestTimeout)
    , chunkMaxRetries_(std::max(config.chunkMaxRetries, 1))
    , throttleKbps_(std::max(config.throttleKbps.value_or(sourceThrottleKbpsForTesting()), 0))
    , timings_(config.timings)
    , extraCaPem_(std::move(config.extraCaPem))
    , onNetworkPhaseChanged_(std::move(config.onNetworkPhaseChanged))
    , readDeadlineNs_(kNoDeadline)
{
}

// close is guarded by fullyClosed_, so destroying a reader that was already closed does nothing
// more.
AVIOReader::~AVIOReader() { close(); }

plat::CurlTransfer::Options AVIOReader::transferOptions(std::chrono::milliseconds idle) const
{
    // Only the idle timeout and the extra CA are set here; callers that need a total timeout add
    // it afterwards.
    plat::CurlTransfer::Options o;
    o.idleTimeout = idle;
    o.extraCaPem = extraCaPem_;
    return o;
}

// ---- FFmpeg callbacks ---------------------------------------------------------------------

int AVIOReader::readCallback(void* opaque, uint8_t* buf, int size)
{
    // A null reader or buffer gives FFmpeg -1 instead of a call through a null pointer.
    if (!opaque || !buf) return -1;
    return static_cast<AVIOReader*>(opaque)->read(buf, size);
}

int64_t AVIOReader::seekCallback(void* opaque, int64_t offset, int whence)
{
    if (!opaque) return -1;
    return static_cast<AVIOReader*>(opaque)->seek(offset, whence);
}

// ---- open ---------------------------------------------------------------------------------

bool AVIOReader::waitForFirstBytes()
{
    std::unique_lock lock(winMutex_);
    // The waiter count and readerWantsEnd_ tell the data connection that a reader wants at least
    // one byte past winStart_. The predicate re-sets the want on every wake, since winStart_ may
    // move.
    ++winWaiters_;
    winCond_.wait_for(lock, timings_.openWait, [&] {
        readerWantsEnd_ = winStart_ + 1; // any byte will do
        return !window_.empty() || connEnded_ || isClosed();
    });
    --winWaiters_;
    // The want is cleared on every exit, so no stale demand outlives this wait. The result is true
    // only if bytes arrived; an ended connection, close or openWait alone give false.
    readerWantsEnd_ = 0;
    return !window_.empty();
}

void AVIOReader::open()
{
    // The AVIO context exists before any request, so its callbacks reach this reader however open
    // ends.
    context_ = makeReadContext(kBufferSize, this, &AVIOReader::readCallback, &AVIOReader::seekCallback);

    // Tries the range probe first. A refusal for good skips HEAD; otherwise HEAD's answer,
    // possibly -1, is stored as the size. The result is true only for a size of at least 1.
    auto learnSizeByProbes = [&]() -> bool {
        auto size = rangeProbeFileSize();
        if (size && *size >= 1) {
            fileSize_.store(*size);
            return true;
        }
        if (refusedForGood()) return false;
        fileSize_.store(headProbeFileSize());
        return fileSize_.load() >= 1;
    };
    auto startStreaming = [&] {
        if (refusedForGood()) return;
        startStreamingDownload();
        std::unique_lock lock(streamMutex_);
        // Waits up to openWait for the first streamed bytes, the download's end or close; a
        // timeout is left for read to handle.
        streamCond_.wait_for(lock, timings_.openWait,
                             [&] { return !streamBuffer_.empty() || streamEnded_ || isClosed(); });
    };

    if (prefetchEnabled_) {
        // With prefetch, the first connection starts at offset 0, limited by boundedInitialFetch_
        // when one was given.
        startPersistentConnection(0, boundedInitialFetch_);
        const bool gotBytes = waitForFirstBytes();
        // A live source needs no size, so it skips resolving one.
        if (!isLive_) {
            if (!resolveOptimisticOpen()) {
                if (refusedForGood()) return;
                EngineLog::emit("[AVIOReader] Data connection resolved no size, falling back to probe",
                                EngineLog::Category::demux, EngineLog::Level::verbose);
                if (!learnSizeByProbes()) {
                    startStreaming();
                    return;
                }
                // After the probes gave a size, the data connection is opened again at 0 without a
                // bound.
                startPersistentConnection(0, std::nullopt);
                if (!waitForFirstBytes())
                    EngineLog::emit("[AVIOReader] Persistent open (post-probe): no data within 15s, proceeding to "
                                    "read-loop reconnect",
                                    EngineLog::Category::demux);
                return;
            }
        }
        // No log when the source refused or the reader closed, since those end reading anyway.
        if (!gotBytes && !isClosed() && !answerRefused_.load())
            EngineLog::emit("[AVIOReader] Persistent open: no first byte within 15s, proceeding to read-loop reconnect",
                            EngineLog::Category::demux);
        return;
    }

    if (!learnSizeByProbes()) {
        startStreaming();
        return;
    }
    long status = 0;
    // Without prefetch, the first chunk is fetched eagerly into currentBuffer_ at offset 0. A
    // failed or empty chunk is simply left for read to fetch again.
    auto chunk = fetchChunk(0, chunkSize_, status);
    if (chunk && !chunk->empty()) {
        std::lock_guard guard(bufferMutex_);
        currentBuffer_ = std::move(*chunk);
        currentOffset_ = 0;
    }
}

// ---- read dispatch ------------------------------------------------------------------------

bool AVIOReader::deadlinePassed() const
{
    const int64_t d = readDeadlineNs_.load();
    // kNoDeadline disables the check; any other value is compared with nowNs in nanoseconds.
    return d != kNoDeadline && nowNs() >= d;
}

int32_t AVIOReader::read(uint8_t* buf, int32_t size)
{
    if (!buf) return -1;
    if (isClosed()) return -1;
    // The order matters: close, then deadline, then sticky HTTP failure, then a refused answer are
    // checked before any bytes are served. A passed deadline also sets readDeadlineFired_ for the
    // caller to inspect.
    if (deadlinePassed()) {
        readDeadlineFired_.store(true);
        return -1;
    }
    if (const int status = failureStatus_.load(); status != 0) return errorForStatus(status);
    if (answerRefused_.load()) return AVERROR(EPROTO);
    int32_t result;
    // Live or sized sources use the persistent window when prefetch is on. Without prefetch, a
    // sized source reads chunks and a live source (size below 1) streams. A source neither live
    // nor sized always streams.
    if (isLive_ || fileSize_.load() > 0) {
        if (prefetchEnabled_)
            result = readPersistent(buf, size);
        else
            result = fileSize_.load() < 1 ? readStreaming(buf, size) : readSeekable(buf, size);
    } else {
        result = readStreaming(buf, size);
    }
    // The throttle delays only deliveries, so errors and EOF return at once.
    if (result > 0) applyThrottle(result);
    return result;
}

int64_t AVIOReader::seek(int64_t offset, int32_t whence)
{
    // SEEK_END needs a known size: with size 1000, offset -10 gives 990. AVSEEK_SIZE returns the
    // size as stored, -1 when unknown.
    const int64_t size = fileSize_.load();
    int64_t target;
    switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = offset + position_.load(); break;
    case SEEK_END:
        if (size < 0) return -1;
        target = offset + size;
        break;
    case AVSEEK_SIZE: return size;
    default: return -1;
    }
    if (isLive_ || size > 0) {
        if (prefetchEnabled_) {
            // Nothing is fetched here: the next read decides what the new position needs.
            std::lock_guard guard(winMutex_);
            position_.store(target);
            winCond_.notify_all();
            return target;
        }
        position_.store(target);
        std::lock_guard guard(bufferMutex_);
        const auto end = currentOffset_ + static_cast<int64_t>(currentBuffer_.size());
        // A target inside [currentOffset_, end) keeps the chunk. Any other target empties it and
        // re-anchors it, so the next read fetches at the target.
        if (!(target >= currentOffset_ && target < end)) {
            currentBuffer_.clear();
            currentOffset_ = target;
        }
        return target;
    }
    // Checked and moved in one step, so the download cannot drop the bytes at the target
    // in between.
    std::lock_guard guard(streamMutex_);
    // A seek behind the dropped bytes fails with -1. Any forward target is allowed, since
    // trimStreamLocked drops the skipped bytes as they arrive.
    if (target < streamBytesRead_) return -1;
    position_.store(target);
    return target;
}

// ---- deadline, phase, throttle ------------------------------------------------------------

void AVIOReader::setReadDeadline(std::optional<Clock::time_point> deadline)
{
    // Clears the fired flag and wakes both wait loops, so they re-check under the new deadline.
    readDeadlineFired_.store(false);
    readDeadlineNs_.store(deadline ? deadline->time_since_epoch().count() : kNoDeadline);
    {
        std::lock_guard guard(winMutex_);
        winCond_.notify_all();
    }
    std::lock_guard guard(streamMutex_);
    streamCond_.notify_all();
}

std::optional<AVIOReader::Clock::time_point> AVIOReader::lastUnplannedReconnectAt() const
{
    const int64_t ns = lastUnplannedReconnectNs_.load();
    // 0 stands for no unplanned reconnect yet.
    if (ns == 0) return std::nullopt;
    return Clock::time_point(Clock::duration(ns));
}

void AVIOReader::setOnNetworkPhaseChanged(PhaseHandler handler)
{
    std::lock_guard guard(phaseMutex_);
    onNetworkPhaseChanged_ = std::move(handler);
}

void AVIOReader::reportPhase(ReaderNetworkPhase phase)
{
    // Phases the gate does not pass are not reported. The handler is copied under phaseMutex_ and
    // called outside it, so it may replace itself through setOnNetworkPhaseChanged.
    if (!networkPhaseGate_.pass(phase)) return;
    PhaseHandler handler;
    {
        std::lock_guard guard(phaseMutex_);
        handler = onNetworkPhaseChanged_;
    }
    if (handler) handler(phase);
}

void AVIOReader::applyThrottle(int64_t deliveredBytes)
{
    if (throttleKbps_ < 1 || deliveredBytes < 1) return;
    Clock::time_point due;
    const auto now = Clock::now();
    {
        std::lock_guard guard(throttleMutex_);
        // 1 kbit/s is 125 bytes/s. At 64 kbps (8000 B/s), 16000 bytes cost 2 s. The virtual clock
        // restarts from now when it lags behind, so idle time earns no credit for later bursts.
        const double costNs = static_cast<double>(deliveredBytes) / (throttleKbps_ * 125.0) * 1e9;
        throttleVClock_ = std::max(throttleVClock_, now) + std::chrono::nanoseconds(static_cast<int64_t>(costNs));
        due = throttleVClock_;
    }
    // Waits until the bytes' due time, or returns early on close through closeToken_.
    plat::waitUntil(due, closeToken_);
}

// ---- state for tests and diagnostics ------------------------------------------------------

std::optional<std::string> AVIOReader::resolvedURL() const
{
    std::lock_guard guard(resolvedMutex_);
    return resolvedURL_;
}

int64_t AVIOReader::staleGenDroppedBytes() const
{
    std::lock_guard guard(winMutex_);
    return staleGenDroppedBytes_;
}

int64_t AVIOReader::windowStart() const
{
    std::lock_guard guard(winMutex_);
    return winStart_;
}

int AVIOReader::connectionGeneration() const
{
    std::lock_guard guard(winMutex_);
    return connGeneration_;
}

void AVIOReader::noteRefusedAnswer(const plat::CurlTransfer::Result& result)
{
    using F = plat::CurlTransfer::Failure;
    // An answer that cannot be taken as the resource's bytes will be given again: fail for good.
    if (result.failure != F::conflictingLength && result.failure != F::encodedBody) return;
    // exchange makes the log fire once, however many transfers refuse.
    if (answerRefused_.exchange(true)) return;
    EngineLog::emit("[AVIOReader] answer refused: " + result.message, EngineLog::Category::demux);
}

std::optional<int> AVIOReader::failureStatus() const
{
    const int s = failureStatus_.load();
    if (s == 0) return std::nullopt;
    return s;
}

// ---- answers ------------------------------------------------------------------------------

std::optional<int64_t> AVIOReader::sizeFromResponse(const plat::CurlTransfer::ResponseHead& head,
                                                    int64_t requestedOffset)
{
    // A 206 takes the size from the Content-Range total, and only a total of at least 1 counts.
    // Other 2xx answers count only at offset 0: a 200 at offset 500 gives nullopt, since its
    // Content-Length is not the whole resource.
    if (head.status == 206) {
        const auto cr = head.contentRange();
        if (!cr) return std::nullopt;
        const auto total = parseContentRangeTotal(*cr);
        if (total && *total >= 1) return total;
        return std::nullopt;
    }
    if (head.status >= 200 && head.status <= 299 && requestedOffset == 0 && head.contentLength &&
        *head.contentLength > 0)
        return head.contentLength;
    return std::nullopt;
}

double AVIOReader::parseRetryAfter(const plat::CurlTransfer::ResponseHead& head)
{
    const auto raw = head.retryAfter();
    if (!raw) return 0;
    // Only a plain number of seconds that fills the whole trimmed text counts; a date or trailing
    // text gives 0. The value is clamped to 0..15, so "120" gives 15.
    std::string text = trim(*raw);
    if (text.empty()) return 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return 0;
    return std::clamp(v, 0.0, 15.0);
}

int AVIOReader::errorForStatus(long status)
{
    switch (status) {
    case 400: return AVERROR_HTTP_BAD_REQUEST;
    case 401: return AVERROR_HTTP_UNAUTHORIZED;
    case 403: return AVERROR_HTTP_FORBIDDEN;
    case 404:
    // 404 and 410 share one error. A status outside 400..599 gives a generic -1.
    case 410: return AVERROR_HTTP_NOT_FOUND;
    default: break;
    }
    if (status >= 400 && status <= 499) return AVERROR_HTTP_OTHER_4XX;
    if (status >= 500 && status <= 599) return AVERROR_HTTP_SERVER_ERROR;
    return -1;
}

int AVIOReader::reconnectLimit(long status, bool anyBytesFetched, const ReaderTimings& timings)
{
    // Data already fetched chooses the after-data limit. 429, 503 or a non-error status (including
    // 0 for no answer) uses the silent limit; other errors use the refused limit.
    if (anyBytesFetched) return timings.unproductiveLimitAfterData;
    if (status == 429 || status == 503 || status < 400) return timings.unproductiveLimitSilent;
    return timings.unproductiveLimitRefused;
}

double AVIOReader::backoffSeconds(int streak, double retryAfter, const ReaderTimings& timings)
{
    using Seconds = std::chrono::duration<double>;
    // The base doubles per streak up to 2^4 and is 0 for a streak below 1. With a 0.5 s unit,
    // streak 3 gives 4 s and streak 6 gives 8 s. Retry-After, capped at 15 and scaled by
    // retryAfterSecond, can raise this; the larger value is capped by backoffCap.
    const double base = streak >= 1 ? Seconds(timings.backoffUnit).count() * std::pow(2.0, std::min(streak, 4)) : 0;
    const double server = std::min(retryAfter, 15.0) * Seconds(timings.retryAfterSecond).count();
    return std::min(std::max(base, server), Seconds(timings.backoffCap).count());
}

AnswerStart AVIOReader::answerStart(const plat::CurlTransfer::ResponseHead& head, int64_t offset)
{
    const auto start = AnswerStart::of(head.status, head.contentRange(), offset, isLive_, head.contentLength);
    // Besides classifying the answer, this remembers that the server ignores Range and checks the
    // total it names.
    if (start.kind == AnswerStart::Kind::rangeIgnored) rangeIgnored_.store(true);
    noteTotal(head, offset);
    return start;
}

void AVIOReader::noteTotal(const plat::CurlTransfer::ResponseHead& head, int64_t offset)
{
    // Live sources, an unknown known size, an answer without a total or an equal total say
    // nothing.
    if (isLive_) return;
    const int64_t known = fileSize_.load();
    const auto total = sizeFromResponse(head, offset);
    if (known < 1 || !total || *total == known) return;
    // The resource changed under the reader (or the server names sizes at random): what was
    // read before and what comes now may not fit together. Said once per size named.
    if (lastOtherTotal_.exchange(*total) == *total) return;
    EngineLog::emit("[AVIOReader] source size changed between answers: " + std::to_string(known) + " -> " +
                        std::to_string(*total) + " (at offset " + std::to_string(offset) + ")",
                    EngineLog::Category::demux);
}

// Offset 0 is always reachable, even from a server that ignores Range.
bool AVIOReader::needsIgnoredRange(int64_t offset) const { return offset > 0 && !isLive_ && rangeIgnored_.load(); }

AVIOReader::ReadEnd AVIOReader::refuseUnreachableOffset(int64_t offset)
{
    // nullopt means the read may go on. An error here ends it because the offset cannot be
    // reached.
    if (!needsIgnoredRange(offset)) return std::nullopt;
    // A give-up: whatever was being retried is over.
    reportPhase(ReaderNetworkPhase::flowing);
    EngineLog::emit("[AVIOReader] server ignores Range: cannot read from offset " + std::to_string(offset),
                    EngineLog::Category::demux);
    return AVERROR(ESPIPE);
}

// ---- streaming mode -----------------------------------------------------------------------

void AVIOReader::startStreamingDownload()
{
    std::lock_guard guard(streamMutex_);
    // Runs once per reader and never after close. The first download has generation 0, and
    // streamBegan_ anchors the clock comparison in judgeHeldStreamBytesLocked.
    if (streamStarted_ || fullyClosed_.load()) return;
    streamStarted_ = true;
    streamBegan_ = Clock::now();
    streamToken_ = closeToken_.child();
    streamThread_ = std::thread([this, token = streamToken_] {
        pthread_setname_np(pthread_self(), "avio.stream");
        streamDownload(0, token);
    });
}

void AVIOReader::readStreamAsLive()
{
    // Applies only to sources neither live nor sized. exchange makes both the flag and the log
    // happen once.
    if (isLive_ || fileSize_.load() > 0) return;
    if (!streamLive_.exchange(true))
        EngineLog::emit("[AVIOReader] source without a size or a length: reading it as live", EngineLog::Category::demux);
}

void AVIOReader::restartStreamingDownload()
{
    std::thread old;
    int generation;
    {
        // The old download is told apart by its number from here on: whatever it still brings,
        // and its end, are dropped.
        std::lock_guard guard(streamMutex_);
        old = std::move(streamThread_);
        streamToken_.cancel();
        generation = ++streamGeneration_;
        streamEnded_ = false;
        streamError_ = 0;
        streamStatus_ = 0;
        streamRetryAfter_ = 0;
        // The answer's first bytes wait until they show whether it is the source's start again.
        streamJudging_ = !streamHead_.empty();
        streamHeld_.clear();
        streamCond_.notify_all();
    }
    streamSlowWaited_ = {};
    streamSlowBytes_ = 0;
    // Joined outside streamMutex_, because the old thread's callbacks take that mutex and would
    // deadlock. Cancelling its token first ends its transfer.
    if (old.joinable()) old.join();
    std::lock_guard guard(streamMutex_);
    // A close during the join leaves the download ended instead of starting a new thread.
    if (fullyClosed_.load() || isClosed()) {
        streamEnded_ = true;
        return;
    }
    streamToken_ = closeToken_.child();
    streamThread_ = std::thread([this, generation, token = streamToken_] {
        pthread_setname_np(pthread_self(), "avio.stream");
        streamDownload(generation, token);
    });
}

void AVIOReader::trimStreamLocked()
{
    // Also while a read waits far ahead of the download: what it skips is dropped as it
    // arrives, so the download goes on instead of holding for room.
    const int64_t behind = position_.load() - streamBytesRead_;
    // Keeps kStreamKeepBehind bytes behind the position. With a keep of 64, position 1000,
    // streamBytesRead_ 0 and 500 buffered bytes, all 500 are dropped and streamBytesRead_ becomes
    // 500.
    if (behind <= kStreamKeepBehind) return;
    const auto drop = std::min<int64_t>(behind - kStreamKeepBehind, static_cast<int64_t>(streamBuffer_.size()));
    streamBuffer_.dropFront(static_cast<std::size_t>(drop));
    streamBytesRead_ += drop;
}

void AVIOReader::streamDownload(int generation, plat::CancelToken token)
{
    // Always a full GET of url_ without Range; each restart reads the source from its start.
    plat::CurlTransfer transfer(transferOptions(timings_.persistentIdleTimeout));
    plat::CurlTransfer::Request request;
    request.url = url_;
    request.headers = headersFor(url_);
    long status = 0;
    auto result = transfer.perform(
        request,
        [&](const plat::CurlTransfer::ResponseHead& head) {
            status = head.status;
            {
                std::lock_guard guard(streamMutex_);
                // Only the current generation records its status and Retry-After, so a replaced
                // download cannot overwrite a newer one's.
                if (generation == streamGeneration_) {
                    streamStatus_ = status;
                    streamRetryAfter_ = (status == 429 || status == 503) ? parseRetryAfter(head) : 0;
                }
            }
            // An error page is not media: the body is refused and the status becomes the error.
            return head.status >= 200 && head.status <= 299;
        },
        [&](std::span<const uint8_t> bytes) {
            if (isClosed()) return false;
            std::unique_lock lock(streamMutex_);
            // Returning false stops the transfer, for an abandoned stream or a replaced
            // generation.
            if (streamAbandoned_ || generation != streamGeneration_) return false;
            // Judging may find that the answer starts the source over, which stops this download.
            if (!takeStreamBytesLocked(bytes, generation)) return false;
            cumulative_.fetch_add(static_cast<int64_t>(bytes.size()));
            streamCond_.notify_all();
            // Back-pressure: hold the download while the unread bytes pile up, until reading
            // brings them below the resume mark.
            if (static_cast<int64_t>(streamBuffer_.size()) > kStreamSuspendAbove) {
                streamCond_.wait(lock, [&] {
                    return isClosed() || generation != streamGeneration_ ||
                        static_cast<int64_t>(streamBuffer_.size()) < kStreamResumeBelow;
                });
            }
            return !isClosed() && generation == streamGeneration_;
        },
        &token);
    // Called before taking streamMutex_, so a sticky refusal is noted even for a replaced
    // generation.
    noteRefusedAnswer(result);
    std::lock_guard guard(streamMutex_);
    // A download the live road replaced says nothing more.
    if (generation != streamGeneration_) return;
    // An ended answer settles judging: a held prefix equal to the head counts as a start over.
    if (streamJudging_) judgeHeldStreamBytesLocked(true);
    streamEnded_ = true;
    const bool live = streamLive_.load();
    // Precedence: a refused answer, then an HTTP error status, then a transport failure. Failures
    // caused by close, abandonment, cancel or a detected start over are not errors.
    if (answerRefused_.load()) {
        streamError_ = AVERROR(EPROTO);
    } else if (status != 0 && (status < 200 || status > 299)) {
        streamError_ = errorForStatus(status);
        // A live source is given up by the live road's rules, not by one answer.
        if (isGone(status) && !live) failureStatus_.store(static_cast<int>(status));
        EngineLog::emit("[AVIOReader] streaming download refused (HTTP " + std::to_string(status) + ")",
                        EngineLog::Category::demux);
    } else if (!result.ok() && !isClosed() && !streamAbandoned_ && !token.isCancelled() &&
               streamStartedOver_.empty()) {
        streamError_ = AVERROR(EIO);
        EngineLog::emit("[AVIOReader] streaming download failed: " + result.message, EngineLog::Category::demux);
    }
    streamCond_.notify_all();
}

bool AVIOReader::takeStreamBytesLocked(std::span<const uint8_t> bytes, int generation)
{
    // Only the first download keeps the head; later answers are compared with it.
    if (generation == 0) keepStreamHeadLocked(bytes);
    if (!streamJudging_) {
        appendStreamBytesLocked(bytes);
        return true;
    }
    // While judging, bytes are held back and return false once the answer is seen to start over.
    streamHeld_.insert(streamHeld_.end(), bytes.begin(), bytes.end());
    judgeHeldStreamBytesLocked(false);
    return streamStartedOver_.empty();
}

void AVIOReader::keepStreamHeadLocked(std::span<const uint8_t> bytes)
{
    // A header too large for the head's usual size (a Matroska file's attachments) is read on
    // to its first timestamp.
    const bool clockOpen = streamHeadClock_.state == AnswerClock::State::needMore;
    // The head is kept up to kStreamHeadBytes, or up to kStreamClockBytes while its clock still
    // needs more bytes.
    const std::size_t limit = clockOpen ? kStreamClockBytes : kStreamHeadBytes;
    if (streamHead_.size() >= limit) return;
    const std::size_t n = std::min(bytes.size(), limit - streamHead_.size());
    streamHead_.insert(streamHead_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    // Read again over the whole head: a transport stream's other tracks show their clocks later.
    streamHeadClock_ = AnswerClock::read(streamHead_);
}

void AVIOReader::appendStreamBytesLocked(std::span<const uint8_t> bytes)
{
    streamBuffer_.append(bytes);
    trimStreamLocked();
}

void AVIOReader::judgeHeldStreamBytesLocked(bool answerEnded)
{
    const auto startedOver = [&](std::string how) {
        streamJudging_ = false;
        streamStartedOver_ = std::move(how);
        streamHeld_.clear();
    };
    // Compares held bytes with the head over at most kStreamHeadBytes; a shorter held prefix is
    // compared over its own length.
    const std::size_t span = std::min(streamHead_.size(), kStreamHeadBytes);
    const std::size_t n = std::min(streamHeld_.size(), span);
    if (std::equal(streamHeld_.begin(), streamHeld_.begin() + static_cast<std::ptrdiff_t>(n), streamHead_.begin())) {
        // A live server starts a new answer at its edge; a file starts again at its first byte.
        if (n > 0 && (n == span || answerEnded)) return startedOver("with its first bytes again");
        if (!answerEnded) return; // the same so far: the next bytes tell
    } else if (streamHeadClock_.state == AnswerClock::State::found) {
        // Bytes that differ may still be the same file made afresh (a transcode writes a new
        // header): its clock then starts where the first answer's did, where a live channel's
        // has moved on with the time since.
        const AnswerClock clock = AnswerClock::read(streamHeld_);
        // Waits for more bytes while the clock cannot be read yet, unless the answer ended or the
        // held bytes reached the clock limit.
        if (clock.state == AnswerClock::State::needMore && !answerEnded && streamHeld_.size() < kStreamClockBytes)
            return;
        const double since = std::chrono::duration<double>(Clock::now() - streamBegan_).count();
        // The tolerance is half the time since streaming began, at most kStartOverClockTolerance.
        // A clock that moved on with real time is a live channel, not a restart.
        if (streamHeadClock_.startsAgainWith(clock, std::min(kStartOverClockTolerance, since / 2)))
            return startedOver("with a new header, its clock back at its start");
    }
    // Known not to start the source over: handed on at once.
    streamJudging_ = false;
    // Held bytes go to the buffer in arrival order, before any later bytes.
    appendStreamBytesLocked(streamHeld_);
    streamHeld_.clear();
}

int32_t AVIOReader::readStreaming(uint8_t* buf, int32_t size)
{
    // Copies from streamBuffer_ at position minus streamBytesRead_. A call returns as soon as it
    // has any bytes, and size 0 or less gives EOF.
    if (size <= 0) return AVERROR_EOF;
    int32_t copied = 0;
    int failure = 0;
    while (copied < size) {
        std::unique_lock lock(streamMutex_);
        // Given up (a trickle, a live source lost): what it left unread is not handed out.
        if (streamAbandoned_) {
            failure = streamError_ != 0 ? streamError_ : AVERROR(EIO);
            break;
        }
        const int64_t pos = position_.load();
        const int64_t rel = pos - streamBytesRead_;
        const int64_t available = static_cast<int64_t>(streamBuffer_.size()) - rel;
        // rel below 0 means the position lies before bytes already dropped. Only bytes at or after
        // it are served.
        if (rel < 0 || available < 1) {
            // What has come is handed over at once: a broadcast brings the rest only at its own
            // pace, and a read that waited for its whole size (the AVIO buffer: 256 KiB, a quarter
            // of a minute of radio) would hold back the bytes FFmpeg needs now.
            if (copied > 0) break;
            const bool live = streamLive_.load();
            // A detected start over after the download ended means the file was read through: EOF,
            // and the source is no longer treated as live.
            if (streamEnded_ && !streamStartedOver_.empty()) {
                // The file was read to its end: what follows is its start again.
                EngineLog::emit("[AVIOReader] the source answered the reconnect " + streamStartedOver_ +
                                    ": a file without a size, read to its end at offset " + std::to_string(pos),
                                EngineLog::Category::demux);
                failure = AVERROR_EOF;
                streamStartedOver_.clear();
                streamLive_.store(false);
                break;
            }
            // A live stream's end starts a reconnect. A nullopt result loops to read from the new
            // download.
            if (streamEnded_ && live && !answerRefused_.load() && !isClosed()) {
                lock.unlock();
                if (const auto end = reconnectLiveStream(pos, false)) {
                    failure = *end;
                    break;
                }
                continue;
            }
            if (streamEnded_) {
                failure = streamError_;
                break;
            }
            if (isClosed()) break;
            // A read far ahead of the download lets it go on: the bytes it skips need no room.
            trimStreamLocked();
            streamCond_.notify_all();
            // Silence is time without any byte arriving, not without the ones at the position.
            const int64_t arrived = cumulative_.load();
            const auto w0 = Clock::now();
            // Wakes on any arriving byte (cumulative_), not only on bytes at the position, so a
            // download far behind is not taken for silence.
            const bool woke = streamCond_.wait_for(lock, live ? timings_.stallWait : timings_.streamingDataWait, [&] {
                return streamEnded_ || isClosed() || deadlinePassed() || cumulative_.load() != arrived;
            });
            if (isClosed() || deadlinePassed()) {
                if (deadlinePassed()) readDeadlineFired_.store(true);
                return copied > 0 ? copied : -1;
            }
            // Only a wait that something ended (woke) feeds the trickle check. A timeout is
            // handled as silence below.
            if (woke && !streamEnded_ && streamTrickles(Clock::now() - w0, cumulative_.load() - arrived)) {
                // A download that never falls silent but brings next to nothing cannot go on
                // either; it is stopped, so later reads do not get its few bytes one by one.
                EngineLog::emit("[AVIOReader] streaming download below " +
                                    std::to_string(timings_.lowSpeedBytesPerSecond) + " B/s, giving up at offset " +
                                    std::to_string(pos),
                                EngineLog::Category::demux);
                streamAbandoned_ = true;
                streamEnded_ = true;
                streamError_ = AVERROR(EIO);
                failure = streamError_;
                break;
            }
            if (!woke && live) {
                lock.unlock();
                if (const auto end = reconnectLiveStream(pos, true)) {
                    failure = *end;
                    break;
                }
                continue;
            }
            if (!woke) {
                // The download fell silent: the stream cannot go on, which is not its end.
                EngineLog::emit("[AVIOReader] streaming download silent, giving up at offset " + std::to_string(pos),
                                EngineLog::Category::demux);
                failure = AVERROR(EIO);
                break;
            }
            continue;
        }
        const int64_t n = std::min<int64_t>(size - copied, available);
        streamBuffer_.copyOut(static_cast<std::size_t>(rel), buf + copied, static_cast<std::size_t>(n));
        position_.store(pos + n);
        copied += static_cast<int32_t>(n);
        trimStreamLocked();
        streamCond_.notify_all();
    }
    // Any delivered bytes reset the live reconnect streaks and report the flowing phase.
    if (copied > 0 && streamLive_.load()) {
        // Bytes flow again: the live road's reconnect streaks start afresh.
        unproductiveReconnects_ = 0;
        rateLimitStreak_ = 0;
        reportPhase(ReaderNetworkPhase::flowing);
    }
    if (copied > 0) return copied;
    // With nothing copied, close gives -1, otherwise the recorded failure or EOF.
    if (isClosed()) return -1;
    return failure != 0 ? failure : AVERROR_EOF;
}

AVIOReader::ReadEnd AVIOReader::reconnectLiveStream(int64_t offset, bool stalled)
{
    long status;
    double retryAfter;
    {
        std::lock_guard guard(streamMutex_);
        // A stall reconnects without a status or Retry-After, since no answer ended.
        status = stalled ? 0 : streamStatus_;
        retryAfter = stalled ? 0 : streamRetryAfter_;
    }
    int streak = 0;
    // reconnectGiveUpReason also sets streak. A non-empty reason ends the live source and makes
    // every later read fail with EIO.
    const std::string reason = reconnectGiveUpReason(status, streak);
    const std::string what = stalled ? "stall" : "end";
    if (!reason.empty()) {
        EngineLog::emit("[AVIOReader] Live stream reconnect exhausted at offset " + std::to_string(offset) +
                            " after its " + what + " status=" + std::to_string(status) + " (" + reason +
                            ") [live source lost]",
                        EngineLog::Category::demux);
        reportPhase(ReaderNetworkPhase::flowing);
        std::lock_guard guard(streamMutex_);
        // Every later read fails the same way; a download still on its way stops.
        streamLive_.store(false);
        streamAbandoned_ = true;
        streamEnded_ = true;
        streamError_ = AVERROR(EIO);
        streamToken_.cancel();
        streamCond_.notify_all();
        return AVERROR(EIO);
    }
    EngineLog::emit("[AVIOReader] Live stream " + std::string(stalled ? "stalled" : "ended") + " at offset " +
                        std::to_string(offset) + " status=" + std::to_string(status) + ", reconnecting (streak=" +
                        std::to_string(streak) + " retryAfter=" + decimalText(retryAfter) + "s)",
                    EngineLog::Category::demux);
    lastUnplannedReconnectNs_.store(nowNs());
    reportPhase(ReaderNetworkPhase::reconnecting);
    // Backs off before restarting. A close during the wait returns -1 instead of reconnecting.
    backoffBeforeReconnect(streak, retryAfter);
    if (isClosed()) return -1;
    restartStreamingDownload();
    return std::nullopt;
}

bool AVIOReader::streamTrickles(Clock::duration waited, int64_t brought)
{
    // Disabled when either setting is 0 or less. Waits and bytes accumulate across calls until
    // lowSpeedTime: with 1000 B/s and 10 s accumulated, 5000 bytes counts as slow. The totals
    // reset after each verdict.
    if (timings_.lowSpeedTime.count() <= 0 || timings_.lowSpeedBytesPerSecond <= 0) return false;
    streamSlowWaited_ += waited;
    streamSlowBytes_ += brought;
    if (streamSlowWaited_ < timings_.lowSpeedTime) return false;
    const double seconds = std::chrono::duration<double>(streamSlowWaited_).count();
    const bool slow =
        static_cast<double>(streamSlowBytes_) < static_cast<double>(timings_.lowSpeedBytesPerSecond) * seconds;
    streamSlowWaited_ = {};
    streamSlowBytes_ = 0;
    return slow;
}

// ---- close --------------------------------------------------------------------------------

void AVIOReader::markClosed()
{
    // Marks closed and wakes every waiter without joining anything, so it can run from any thread.
    // The generation bump tells the connection machinery a close happened, and the token cancels
    // child tokens such as streamToken_.
    closed_.store(true);
    closeToken_.cancel();
    {
        std::lock_guard guard(streamMutex_);
        streamCond_.notify_all();
    }
    std::shared_ptr<Connection> active;
    {
        std::lock_guard guard(winMutex_);
        ++connGeneration_;
        active = activeConn_;
        winCond_.notify_all();
    }
    if (active) active->token.cancel();
    std::lock_guard guard(runnerMutex_);
    if (runner_) runner_->cancelAll();
}

void AVIOReader::close()
{
    // Only the first call tears down. markClosed stops activity first, so the joins below do not
    // wait on blocked transfers.
    if (fullyClosed_.exchange(true)) return;
    markClosed();

    context_.reset();
    {
        std::lock_guard guard(bufferMutex_);
        currentBuffer_.clear();
        currentBuffer_.shrink_to_fit();
    }
    detourCache_.clear();

    std::thread streamThread;
    {
        std::lock_guard guard(streamMutex_);
        streamEnded_ = true;
        streamBuffer_.clear(true);
        streamThread = std::move(streamThread_);
        streamCond_.notify_all();
    }
    // Joined outside streamMutex_, since the download thread's callbacks take it.
    if (streamThread.joinable()) streamThread.join();

    std::shared_ptr<Connection> active;
    {
        std::unique_lock guard(winMutex_);
        // Waits for window copies in progress before clearing the window they read from.
        waitForWindowCopiesLocked(guard);
        ++connGeneration_;
        connEnded_ = true;
        active = std::move(activeConn_);
        window_.clear(true);
        winCond_.notify_all();
    }
    if (active) retire(std::move(active));
    std::vector<std::shared_ptr<Connection>> retired;
    {
        std::lock_guard guard(retiredMutex_);
        retired.swap(retired_);
    }
    // Retired connections are swapped out under their mutex, then cancelled and joined without it.
    for (auto& c : retired) {
        c->token.cancel();
        if (c->thread.joinable()) c->thread.join();
    }

    std::unique_ptr<BlockingRequestRunner> runner;
    {
        std::lock_guard guard(runnerMutex_);
        runner = std::move(runner_);
    }
    // Shut down outside runnerMutex_, after the runner was moved out, so runnerLocked sees no
    // runner meanwhile.
    if (runner) runner->shutdown();
}

} // namespace brisen
