/*
 * Reads a remote disc image through ranged GETs. make probes the total size with a one-byte
 * request and returns null when the server gives no usable range answer. read then fills a single
 * buffer at position_ through fetchWithRetry, which calls rangeGet and accepts only answers that
 * start at the requested offset. The chunk size doubles up to the maximum while each fetch starts
 * where the previous one ended, and drops back to the base after any jump. read and seek share
 * lock_; cancel sets the token and cancels the session, so a blocked read and every later fetch
 * fail.
 */
#include "engine/Disc/HTTPDiscIOReader.h"

#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HTTP/AnswerStart.h"
#include "engine/IO/HTTP/ContentRange.h"
#include "engine/Support/UrlPath.h"
#include "platform/Dispatch/WaitUntil.h"

#include <algorithm>
#include <cstring>

namespace brisen {

namespace {

// The request time-out, floored at 1 ms, bounds idle time, and the total time-out adds
// answerGrace: 30 s with the default grace gives 35 s in all.
plat::CurlTransfer::Options sessionOptions(double requestTimeout, const HTTPDiscIOReader::Options& options)
{
    plat::CurlTransfer::Options o;
    const auto timeout = std::chrono::milliseconds(static_cast<int64_t>(std::max(requestTimeout, 0.001) * 1000));
    o.idleTimeout = timeout;
    o.totalTimeout = timeout + options.answerGrace;
    o.extraCaPem = options.extraCaPem;
    return o;
}

// The pause before retry `attempt` (from 1), as Options::retryPause describes it; a cancel
// ends it at once.
void pauseBeforeRetry(const HTTPDiscIOReader::Options& options, int64_t attempt, const plat::CancelToken& token)
{
    // With the default 250 ms, attempt 1 waits 250 ms, attempt 2 waits 500 ms, attempt 3 waits 750
    // ms, and attempt 4 and later wait 1000 ms.
    plat::waitUntil(std::chrono::steady_clock::now() + std::min(options.retryPause * attempt, options.retryPause * 4),
                    token);
}

} // namespace

std::optional<int64_t> HTTPDiscIOReader::parseContentRangeTotal(std::string_view value)
{
    return brisen::parseContentRangeTotal(value);
}

std::string HTTPDiscIOReader::rangeHeader(int64_t offset, int64_t length)
{
    // The end is inclusive, so offset 100 with length 10 gives "bytes=100-109".
    return "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1);
}

// Chunk sizes are floored at 64 KiB and the maximum never falls below the base, so base 1000 and
// max 2000 both become 65536; negative retries become 0. session_ is built from options_, which is
// declared and therefore initialised first.
HTTPDiscIOReader::HTTPDiscIOReader(std::string url, HeaderMap extraHeaders, int64_t baseChunkSize, int64_t maxChunkSize,
                                   int64_t maxRetries, double requestTimeout, Options options)
    : url_(std::move(url))
    , extraHeaders_(std::move(extraHeaders))
    , requestTimeout_(requestTimeout)
    , baseChunkSize_(std::max<int64_t>(baseChunkSize, 65536))
    , maxChunkSize_(std::max(maxChunkSize, std::max<int64_t>(baseChunkSize, 65536)))
    , maxRetries_(std::max<int64_t>(maxRetries, 0))
    , options_(std::move(options))
    , session_(std::make_unique<plat::CurlTransfer>(sessionOptions(requestTimeout, options_)))
    , currentChunkSize_(baseChunkSize_)
{
}

std::shared_ptr<HTTPDiscIOReader> HTTPDiscIOReader::make(std::string url, HeaderMap extraHeaders, int64_t baseChunkSize,
                                                         int64_t maxChunkSize, int64_t maxRetries,
                                                         double requestTimeout, Options options)
{
    // This uses new rather than make_shared because the constructor is private.
    std::shared_ptr<HTTPDiscIOReader> reader(new HTTPDiscIOReader(std::move(url), std::move(extraHeaders),
                                                                  baseChunkSize, maxChunkSize, maxRetries,
                                                                  requestTimeout, std::move(options)));
    // The size is probed before the reader is handed out, so a caller only ever gets a reader with
    // a known totalSize_.
    const auto size = probeSize(reader->url_, reader->extraHeaders_, *reader->session_, reader->maxRetries_,
                                reader->options_, reader->cancelToken_);
    // A size of 0 counts as a failure too, and the session is cancelled before the reader is
    // dropped.
    if (!size || *size < 1) {
        reader->cancel();
        return nullptr;
    }
    reader->totalSize_ = *size;
    return reader;
}

std::shared_ptr<HTTPDiscIOReader> HTTPDiscIOReader::makeForDemuxer(std::string url, HeaderMap extraHeaders,
                                                                   Options options)
{
    // The demuxer settings are a 256 KiB base chunk, an 8 MiB cap, 3 retries and a 30 s request
    // time-out.
    return make(std::move(url), std::move(extraHeaders), 262144, 8388608, 3, 30.0, std::move(options));
}

std::shared_ptr<HTTPDiscIOReader> HTTPDiscIOReader::makeForDemuxer(std::string url, HeaderMap extraHeaders)
{
    return makeForDemuxer(std::move(url), std::move(extraHeaders), Options());
}

HTTPDiscIOReader::~HTTPDiscIOReader() = default;

std::optional<HTTPDiscIOReader::RangeResponse> HTTPDiscIOReader::rangeGet(const std::string& url,
                                                                          const HeaderMap& extraHeaders,
                                                                          plat::CurlTransfer& session, int64_t offset,
                                                                          int64_t length)
{
    plat::CurlTransfer::Request request;
    request.url = url;
    // The reader's own range always wins over a caller's "Range" header.
    request.range = plat::CurlTransfer::ByteRange{offset, offset + length - 1};
    for (const auto& [name, value] : extraHeaders) request.headers.emplace_back(name, value);

    RangeResponse response;
    bool reachedLimit = false;
    // The head callback records the status and Content-Range and reserves the full length only for
    // 200 or 206; returning true lets the transfer continue.
    auto result = session.perform(
        request,
        [&](const plat::CurlTransfer::ResponseHead& head) {
            response.status = head.status;
            response.contentRange = head.contentRange();
            if (head.status == 200 || head.status == 206) response.body.reserve(static_cast<std::size_t>(length));
            return true;
        },
        [&](std::span<const uint8_t> bytes) {
            // Never more than was asked for: a server ignoring the range must not fill memory.
            const auto room = static_cast<std::size_t>(length) - response.body.size();
            const auto n = std::min(room, bytes.size());
            response.body.insert(response.body.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            // Returning false stops the transfer once length bytes are in; reachedLimit marks that
            // stop as wanted rather than failed.
            if (response.body.size() >= static_cast<std::size_t>(length)) {
                reachedLimit = true;
                return false;
            }
            return true;
        });
    // No head means there is no answer to judge, so the caller treats it as a failed attempt.
    if (!result.head) return std::nullopt;
    // A stop with reachedLimit is the body callback ending a full body, so it counts as success.
    const bool stoppedAtLimit = result.failure == plat::CurlTransfer::Failure::stopped && reachedLimit;
    if (!result.ok() && !stoppedAtLimit) {
        // The head came but the body broke off: what arrived is kept only up to the break,
        // and a short body is refused by the caller unless it ends the image.
        if (result.failure == plat::CurlTransfer::Failure::cancelled) return std::nullopt;
        // Any other failure returns the status with an empty body, which fetchWithRetry treats as
        // a failed attempt.
        response.body.clear();
    }
    return response;
}

std::optional<int64_t> HTTPDiscIOReader::probeSize(const std::string& url, const HeaderMap& extraHeaders,
                                                   plat::CurlTransfer& session, int64_t maxRetries,
                                                   const Options& options, const plat::CancelToken& token)
{
    // The probe is a one-byte request at offset 0, and a 206 with a parseable total gives the
    // image size.
    const std::string name = lastPathComponent(url);
    for (int64_t a = 0;;) {
        auto response = rangeGet(url, extraHeaders, session, 0, 1);
        if (response && response->status == 206 && response->contentRange) {
            if (auto total = parseContentRangeTotal(*response->contentRange)) return total;
        }
        // A 200 means the server ignores ranges, which a retry would not change, so the probe
        // gives up at once.
        if (response && response->status == 200) {
            EngineLog::emit("[HTTPDiscIOReader] " + name + ": server answered 200 without a " +
                                "Content-Range; remote disc images need HTTP byte-range support. " +
                                "Falling back to the streaming path.",
                            EngineLog::Category::demux);
            return std::nullopt;
        }
        // With maxRetries 3, four requests are made before the log line reports 4 attempts.
        a += 1;
        if (a > maxRetries || token.isCancelled()) {
            EngineLog::emit("[HTTPDiscIOReader] " + name + ": range probe failed after " + std::to_string(a) +
                                " attempt(s) (status=" +
                                (response ? std::to_string(response->status) : std::string("no response")) + "). " +
                                "Falling back to the streaming path.",
                            EngineLog::Category::demux);
            return std::nullopt;
        }
        pauseBeforeRetry(options, a, token);
    }
}

bool HTTPDiscIOReader::isCancelled() const { return cancelToken_.isCancelled(); }

std::optional<std::vector<uint8_t>> HTTPDiscIOReader::fetchWithRetry(int64_t offset, int64_t length)
{
    for (int64_t a = 0;;) {
        if (isCancelled()) return std::nullopt;
        auto response = rangeGet(url_, extraHeaders_, *session_, offset, length);
        // An empty body covers error statuses and broken transfers alike and goes straight to a
        // retry.
        if (response && !response->body.empty()) {
            // AnswerStart decides whether the answer holds the bytes from offset; any other answer
            // is logged and retried like a failure.
            const auto start = AnswerStart::of(response->status, response->contentRange, offset);
            if (start.kind == AnswerStart::Kind::atOffset) return std::move(response->body);
            EngineLog::emit("[HTTPDiscIOReader] " + lastPathComponent(url_) + ": answer " +
                                std::to_string(response->status) + " does not hold the bytes at " +
                                std::to_string(offset) + "; refused",
                            EngineLog::Category::demux, EngineLog::Level::verbose);
        }
        a += 1;
        // With maxRetries_ 3 there are up to four requests in all.
        if (a > maxRetries_) return std::nullopt;
        pauseBeforeRetry(options_, a, cancelToken_);
        // A cancel during the pause ends the loop without another request.
        if (isCancelled()) return std::nullopt;
    }
}

int32_t HTTPDiscIOReader::read(uint8_t* buffer, int32_t size)
{
    // A null buffer or a non-positive size gives -1 before the lock is taken and without touching
    // any state.
    if (!buffer || size < 1) return -1;
    std::lock_guard guard(lock_);
    // Returning 0 signals the end of the image.
    if (position_ >= totalSize_) return 0;
    const bool inBuffer = bufferStart_ >= 0 && position_ >= bufferStart_ &&
        position_ < bufferStart_ + static_cast<int64_t>(buffer_.size());
    if (!inBuffer) {
        // Sequential reading doubles the previous chunk up to the cap: with the demuxer settings,
        // 256 KiB, 512 KiB, 1 MiB and on to 8 MiB. Any jump restarts at the base.
        const int64_t chunk = (lastFetchEnd_ >= 0 && position_ == lastFetchEnd_)
            ? std::min(maxChunkSize_, 2 * currentChunkSize_)
            : baseChunkSize_;
        currentChunkSize_ = chunk;
        // The request is cut at the image end, so the last chunk asks only for the bytes that
        // remain.
        auto body = fetchWithRetry(position_, std::min(totalSize_ - position_, chunk));
        // A failed fetch leaves the old buffer and position as they were.
        if (!body || body->empty()) return -1;
        bufferStart_ = position_;
        buffer_ = std::move(*body);
        // This uses the received size, which can be less than requested, so the next fetch right
        // after these bytes still counts as sequential.
        lastFetchEnd_ = position_ + static_cast<int64_t>(buffer_.size());
    }
    const int64_t left = bufferStart_ + static_cast<int64_t>(buffer_.size()) - position_;
    // The copy is bounded by what the buffer holds past position_, by the caller's size and by the
    // image end.
    const int64_t n = std::min({left, static_cast<int64_t>(size), totalSize_ - position_});
    if (n < 1) return 0;
    std::memcpy(buffer, buffer_.data() + (position_ - bufferStart_), static_cast<std::size_t>(n));
    position_ += n;
    return static_cast<int32_t>(n);
}

int64_t HTTPDiscIOReader::seek(int64_t offset, int32_t whence)
{
    // The size query needs no lock because totalSize_ is set in make before the reader is handed
    // out.
    if (whence == kSeekSize) return totalSize_;
    std::lock_guard guard(lock_);
    int64_t target;
    switch (whence) {
    case kSeekSet: target = offset; break;
    case kSeekCur: target = position_ + offset; break;
    case kSeekEnd: target = totalSize_ + offset; break;
    default: return -1;
    }
    // Positions past the end are accepted; read then returns 0.
    if (target < 0) return -1;
    position_ = target;
    return target;
}

void HTTPDiscIOReader::cancel()
{
    cancelToken_.cancel();
    // The token ends retry loops and pauses, and the session cancel ends a transfer in progress.
    session_->cancel();
}

void HTTPDiscIOReader::close() { cancel(); }

std::shared_ptr<IOReader> HTTPDiscIOReader::makeIndependentReader()
{
    // This returns a new reader with the same settings and its own session, buffer and position.
    // It probes the size again and is null if that probe fails.
    return make(url_, extraHeaders_, baseChunkSize_, maxChunkSize_, maxRetries_, requestTimeout_, options_);
}

int64_t HTTPDiscIOReader::currentChunkSize() const
{
    std::lock_guard guard(lock_);
    return currentChunkSize_;
}

} // namespace brisen
