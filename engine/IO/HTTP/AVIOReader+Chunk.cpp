// AVIOReader, chunk mode: one ranged GET per chunk, no read-ahead.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HTTP/AVIOReader.h"
#include "engine/IO/HTTP/AVIOReaderInternals.h"
#include "platform/Dispatch/WaitUntil.h"

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brisen {

using namespace http_detail;

// Copies from the cached chunk while the position lies inside it; otherwise it fetches the next
// chunk at the position and loops. Once any bytes are copied, every later stop returns that count
// instead of an error, so the caller first sees a short read.
int32_t AVIOReader::readSeekable(uint8_t* buf, int32_t size)
{
    if (size <= 0) return AVERROR_EOF;
    int32_t copied = 0;
    while (copied < size) {
        if (isClosed()) return copied > 0 ? copied : -1;
        if (deadlinePassed()) {
            readDeadlineFired_.store(true);
            return copied > 0 ? copied : -1;
        }
        {
            std::lock_guard guard(bufferMutex_);
            const int64_t pos = position_.load();
            const int64_t rel = pos - currentOffset_;
            // rel is the position relative to the cached chunk, so a seek outside it falls through
            // to a fetch.
            if (rel >= 0 && rel < static_cast<int64_t>(currentBuffer_.size())) {
                const int64_t n = std::min<int64_t>(size - copied, static_cast<int64_t>(currentBuffer_.size()) - rel);
                std::memcpy(buf + copied, currentBuffer_.data() + rel, static_cast<std::size_t>(n));
                position_.store(pos + n);
                copied += static_cast<int32_t>(n);
                continue;
            }
        }
        const int64_t pos = position_.load();
        const int64_t total = fileSize_.load();
        // An unknown size (below 1) asks for a full chunk; otherwise the request stops at the end,
        // e.g. size 1000, position 900 and chunk 256 give 100 bytes.
        const int64_t length = total < 1 ? chunkSize_ : std::min<int64_t>(total - pos, chunkSize_);
        if (length <= 0) return copied > 0 ? copied : AVERROR_EOF;
        if (const auto refused = refuseUnreachableOffset(pos)) return copied > 0 ? copied : *refused;
        long status = 0;
        auto chunk = fetchChunk(pos, static_cast<int>(length), status);
        // Close and deadline are checked again because the fetch may have ended on either.
        if (!chunk || chunk->empty()) {
            if (isClosed()) return copied > 0 ? copied : -1;
            if (deadlinePassed()) {
                readDeadlineFired_.store(true);
                return copied > 0 ? copied : -1;
            }
            if (copied > 0) return copied;
            // A 200 while ranges are flagged as ignored is reported as an unseekable stream.
            if (status == 200 && rangeIgnored_.load()) return AVERROR(ESPIPE);
            if (answerRefused_.load()) return AVERROR(EPROTO);
            // A chunk that could not be had inside a sized resource is a failure, not its end.
            if (status >= 400) {
                if (isGone(status)) failureStatus_.store(static_cast<int>(status));
                return errorForStatus(status);
            }
            return AVERROR(EIO);
        }
        std::lock_guard guard(bufferMutex_);
        // The buffer and its offset are replaced together under the lock, so the copy step never
        // pairs one with the other's old value.
        currentBuffer_ = std::move(*chunk);
        currentOffset_ = pos;
    }
    return copied;
}

std::optional<std::vector<uint8_t>> AVIOReader::fetchChunk(int64_t offset, int size, long& failedStatus)
{
    // Read before the first attempt, which may forget the remembered URL; a second try against the
    // source follows only when one was remembered.
    const bool hadRemembered = resolvedURL().has_value();
    auto chunk = fetchChunkAttempt(offset, size, false, failedStatus);
    if (!chunk && hadRemembered) chunk = fetchChunkAttempt(offset, size, true, failedStatus);
    return chunk;
}

std::optional<std::vector<uint8_t>> AVIOReader::fetchChunkAttempt(int64_t offset, int size, bool forceSource,
                                                                  long& failedStatus)
{
    const auto remembered = resolvedURL();
    const bool usedRemembered = !forceSource && remembered.has_value();
    // forceSource skips any remembered URL, whose failure led to this second attempt.
    const std::string target = forceSource ? url_ : (remembered ? *remembered : url_);
    std::string lastError;
    for (int attempt = 0; attempt < chunkMaxRetries_; ++attempt) {
        plat::CurlTransfer::Request request;
        request.url = target;
        request.headers = headersFor(target);
        request.range = plat::CurlTransfer::ByteRange{offset, offset + size - 1};
        auto answer = syncRequest(std::move(request), chunkRequestTimeout_, static_cast<std::size_t>(size), false);
        if (answer.answered()) {
            const long status = answer.head->status;
            const auto body = answerStart(*answer.head, offset);
            // A body that is refused or placed elsewhere is not retried; the attempt returns at
            // once with its status.
            if (body.kind == AnswerStart::Kind::rangeIgnored) {
                EngineLog::emit("[AVIOReader] server ignored Range (200 for offset " + std::to_string(offset) +
                                    "); rejecting chunk",
                                EngineLog::Category::demux);
                failedStatus = status;
                return std::nullopt;
            }
            if (body.kind == AnswerStart::Kind::elsewhere || body.kind == AnswerStart::Kind::inconsistent) {
                EngineLog::emit("[AVIOReader] " + body.refusal(status, answer.head->contentRange(), offset) +
                                    "; rejecting chunk",
                                EngineLog::Category::demux);
                failedStatus = status;
                return std::nullopt;
            }
            // Any other answer not starting at the offset, such as an error status, ends the
            // attempt; a gone status on the remembered URL forgets it, so later fetches go to the
            // source.
            if (body.kind != AnswerStart::Kind::atOffset) {
                failedStatus = status;
                if (usedRemembered && isGone(status)) invalidateResolvedURL();
                EngineLog::emit("[AVIOReader] chunk fetch got HTTP " + std::to_string(status) + " at offset " +
                                    std::to_string(offset) + (usedRemembered ? " (cached URL, will retry source)" : ""),
                                EngineLog::Category::demux, EngineLog::Level::verbose);
                return std::nullopt;
            }
            // Only a body that starts at the requested offset records the final URL and adds to
            // the cumulative byte count.
            recordResolvedURL(answer.head->finalUrl);
            cumulative_.fetch_add(static_cast<int64_t>(answer.body.size()));
            failedStatus = 0;
            return std::move(answer.body);
        }
        lastError = answer.error;
        // Only transport failures reach here, and closing, the deadline or a refused answer stop
        // the retries.
        if (isClosed() || deadlinePassed() || answerRefused_.load()) return std::nullopt;
        // The backoff doubles per attempt (base, 2x base, 4x base), waiting on the close token.
        if (attempt + 1 < chunkMaxRetries_)
            plat::waitUntil(Clock::now() + timings_.chunkRetryBase * (1 << std::min(attempt, 20)), closeToken_);
    }
    EngineLog::emit("[AVIOReader] Fetch failed after " + std::to_string(chunkMaxRetries_) + " retries at offset " +
                        std::to_string(offset) + ": " + (lastError.empty() ? std::string("?") : lastError),
                    EngineLog::Category::demux, EngineLog::Level::verbose);
    // Status 0 makes readSeekable report EIO unless the answer was refused.
    failedStatus = 0;
    return std::nullopt;
}

} // namespace brisen
