// AVIOReader: request targets and headers, the remembered final URL, blocking requests and
// the size probes.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HTTP/AVIOReader.h"
#include "engine/IO/HTTP/AVIOReaderInternals.h"
#include "engine/IO/HTTP/BlockingRequestRunner.h"
#include "platform/Net/UrlOrigin.h"

#include <algorithm>
#include <cmath>

namespace brisen {

using namespace http_detail;

// Returns the remembered final URL once one is recorded, otherwise the source URL. The lock is
// needed because recordResolvedURL and invalidateResolvedURL change the value under the same
// mutex.
std::string AVIOReader::requestTarget() const
{
    std::lock_guard guard(resolvedMutex_);
    return resolvedURL_ ? *resolvedURL_ : url_;
}

plat::CurlTransfer::HeaderList AVIOReader::headersFor(const std::string& target) const
{
    // The caller's headers (tokens, cookies) belong to the source's origin. A redirect that
    // left it was followed without them; a remembered final URL elsewhere is addressed the
    // same way.
    plat::CurlTransfer::HeaderList list;
    // Headers go out only when the target shares url_'s origin. For example, a final URL on
    // another host gets an empty list, so tokens never travel there.
    if (!plat::isSameOrigin(target, url_)) return list;
    for (const auto& [name, value] : extraHeaders_) list.emplace_back(name, value);
    return list;
}

void AVIOReader::recordResolvedURL(const std::string& finalUrl)
{
    // An empty final URL, or one equal to the source, leaves the remembered URL as it was. So a
    // source without redirects never gets a resolvedURL_.
    if (finalUrl.empty() || finalUrl == url_) return;
    std::lock_guard guard(resolvedMutex_);
    if (resolvedURL_ != finalUrl) resolvedURL_ = finalUrl;
}

void AVIOReader::invalidateResolvedURL()
{
    std::lock_guard guard(resolvedMutex_);
    // After this, requestTarget answers url_ again until a later recordResolvedURL.
    resolvedURL_.reset();
}

BlockingRequestRunner* AVIOReader::runnerLocked()
{
    // The caller holds runnerMutex_. Once close has begun, no runner is made, so none can outlive
    // the one close moves out and shuts down.
    if (fullyClosed_.load()) return nullptr;
    if (!runner_) {
        // The idle timeout is chunkRequestTimeout_ in milliseconds, floored at 1 ms and capped by
        // blockRequestTimeoutCap. For example, 0.25 s becomes 250 ms unless the cap is lower.
        auto options = transferOptions(std::min(
            timings_.blockRequestTimeoutCap,
            std::chrono::milliseconds(static_cast<int64_t>(std::max(chunkRequestTimeout_, 0.001) * 1000))));
        options.totalTimeout = timings_.blockingRequestTotal;
        runner_ = std::make_unique<BlockingRequestRunner>(options);
    }
    return runner_.get();
}

AVIOReader::SyncResult AVIOReader::syncRequest(plat::CurlTransfer::Request request, double budgetSeconds,
                                               std::size_t limit, bool headOnly)
{
    SyncResult out;
    std::shared_ptr<BlockingRequestRunner::Job> job;
    {
        // The job is submitted under runnerMutex_, and the wait below runs without it, so close
        // can take the mutex and cancel all jobs meanwhile.
        std::lock_guard guard(runnerMutex_);
        auto* runner = runnerLocked();
        if (!runner) return out;
        job = runner->submit(std::move(request), limit, headOnly);
    }
    // A negative budget is clamped to zero, so an unfinished job is cancelled on the first pass of
    // the loop.
    const auto deadline = Clock::now() +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(budgetSeconds, 0.0)));
    std::unique_lock lock(job->mutex);
    for (;;) {
        if (job->finished) break;
        const auto now = Clock::now();
        // Close, the reader's read deadline or this call's own budget ends the wait. The job is
        // cancelled and an empty result without an error text is returned.
        if (isClosed() || deadlinePassed() || now >= deadline) {
            lock.unlock();
            job->token.cancel();
            return out;
        }
        // Each wait lasts between 1 ms and pollSlice, so close and the read deadline are noticed
        // within one slice, and a nearly reached deadline does not spin on zero-length waits.
        const auto slice = std::max<Clock::duration>(std::min<Clock::duration>(deadline - now, timings_.pollSlice),
                                                     std::chrono::milliseconds(1));
        job->done.wait_for(lock, slice);
    }
    if (job->result.head && job->complete) {
        out.head = job->result.head;
        out.body = std::move(job->body);
    } else {
        // No answer, or a head whose body broke off: nothing that can be used.
        noteRefusedAnswer(job->result);
        out.error =
            job->result.message.empty() ? plat::CurlTransfer::toString(job->result.failure) : job->result.message;
    }
    return out;
}

std::optional<int64_t> AVIOReader::rangeProbeFileSize()
{
    plat::CurlTransfer::Request request;
    request.url = url_;
    request.range = plat::CurlTransfer::ByteRange{0, std::nullopt};
    request.headers = headersFor(url_);
    // Only the head is wanted (limit 0, headOnly), so the budget is the smaller of the chunk
    // timeout and the probe cap.
    const double budget =
        std::min(chunkRequestTimeout_, std::chrono::duration<double>(timings_.rangeProbeBudgetCap).count());
    auto answer = syncRequest(std::move(request), budget, 0, true);
    // No answer within the budget gives nullopt, which lets open fall back to the HEAD probe.
    if (!answer.answered()) {
        EngineLog::emit("[AVIOReader] Range probe timed out, trying HEAD", EngineLog::Category::demux,
                        EngineLog::Level::verbose);
        return std::nullopt;
    }
    const long status = answer.head->status;
    std::optional<int64_t> size;
    if (status >= 200 && status <= 299) {
        // The final URL is remembered only from a 2xx answer. A 206 gives the size from
        // Content-Range's total; a 200 gives it from Content-Length, since the offset is 0.
        recordResolvedURL(answer.head->finalUrl);
        size = sizeFromResponse(*answer.head, 0);
    } else if (isGone(status)) {
        // The source refuses us; no other request would be answered differently.
        failureStatus_.store(static_cast<int>(status));
        EngineLog::emit("[AVIOReader] Range probe refused (HTTP " + std::to_string(status) + ")",
                        EngineLog::Category::demux);
        return std::nullopt;
    }
    // Other statuses (for example, a 416) fall through with no size, so the caller goes on to
    // HEAD.
    if (!size)
        EngineLog::emit("[AVIOReader] Range probe didn't yield a size, trying HEAD", EngineLog::Category::demux,
                        EngineLog::Level::verbose);
    return size;
}

int64_t AVIOReader::headProbeFileSize()
{
    plat::CurlTransfer::Request request;
    request.url = url_;
    request.head = true;
    request.headers = headersFor(url_);
    // The HEAD probe gets the full chunk timeout and returns -1 for every unknown case, including
    // a 2xx without Content-Length.
    auto answer = syncRequest(std::move(request), chunkRequestTimeout_, 0, false);
    if (!answer.answered()) {
        EngineLog::emit("[AVIOReader] HEAD probe failed: " +
                            (answer.error.empty() ? std::string("timed out") : answer.error) + ", streaming mode",
                        EngineLog::Category::demux, EngineLog::Level::verbose);
        return -1;
    }
    const long status = answer.head->status;
    if (status >= 200 && status <= 299) return answer.head->contentLength.value_or(-1);
    // Only statuses that isGone accepts become the sticky failure. Other refusals just leave the
    // size unknown.
    if (isGone(status)) failureStatus_.store(static_cast<int>(status));
    EngineLog::emit("[AVIOReader] HEAD failed (HTTP " + std::to_string(status) + "), streaming mode",
                    EngineLog::Category::demux, EngineLog::Level::verbose);
    return -1;
}

} // namespace brisen
