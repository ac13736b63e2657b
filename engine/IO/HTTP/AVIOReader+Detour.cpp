// AVIOReader, detours: reads behind the persistent window served from aligned blocks fetched
// on the side, so the connection can stay where it is.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HTTP/AVIOReader.h"
#include "engine/IO/HTTP/AVIOReaderInternals.h"
#include "engine/IO/HTTP/BlockingRequestRunner.h"

#include <algorithm>
#include <cstring>

namespace brisen {

using namespace http_detail;

// One block request. Its answer is read while it arrives: a read waits only for its own bytes,
// not for the whole block, and the next reads of the block are served from the same answer.
struct AVIOReader::DetourFetch {
    int64_t index = 0;
    int64_t blockStart = 0;
    int64_t size = 0;
    std::shared_ptr<BlockingRequestRunner::Job> job;
    Clock::time_point deadline;
    bool accepted = false; // the head was checked: the body is the block's bytes
};

AVIOReader::DetourServe AVIOReader::serveFromDetour(uint8_t* dst, int maxLen, int64_t offset, bool allowFetch)
{
    const int64_t total = fileSize_.load();
    if (maxLen <= 0 || total <= 0 || offset >= total || offset < 0) return {};
    settleDetourFetches();
    if (auto n = detourCache_.serveCached(dst, maxLen, offset)) return {DetourKind::served, *n, 0};
    if (!allowFetch) return {};

    const int64_t index = offset / DetourBlockCache::kBlockSize;
    const int64_t blockStart = index * DetourBlockCache::kBlockSize;
    const int64_t size = std::min(total - blockStart, DetourBlockCache::kBlockSize);
    // A server known to ignore Range would answer with the whole file again.
    if (needsIgnoredRange(blockStart)) return {};

    auto it = std::find_if(detourFetches_.begin(), detourFetches_.end(),
                           [&](const auto& f) { return f->index == index && !f->job->token.isCancelled(); });
    if (it == detourFetches_.end()) {
        plat::CurlTransfer::Request request;
        request.url = requestTarget();
        request.headers = headersFor(request.url);
        request.range = plat::CurlTransfer::ByteRange{blockStart, blockStart + size - 1};
        auto fetch = std::make_shared<DetourFetch>();
        fetch->index = index;
        fetch->blockStart = blockStart;
        fetch->size = size;
        fetch->deadline = Clock::now() +
            std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(std::max(chunkRequestTimeout_, 0.0)));
        {
            std::lock_guard guard(runnerMutex_);
            auto* runner = runnerLocked();
            if (!runner) return {};
            fetch->job = runner->submit(std::move(request), static_cast<std::size_t>(size), false, true);
        }
        it = detourFetches_.insert(detourFetches_.end(), std::move(fetch));
    }
    const auto fetch = *it;
    const auto served = serveFromFetch(*fetch, dst, maxLen, offset);
    // A fetch that ended is settled now: a whole block is cached, anything else was used once.
    bool finished;
    {
        std::lock_guard guard(fetch->job->mutex);
        finished = fetch->job->finished;
    }
    if (finished || served.kind != DetourKind::served) {
        if (served.kind != DetourKind::served) fetch->job->token.cancel();
        settleDetourFetches();
        std::erase(detourFetches_, fetch);
    }
    return served;
}

AVIOReader::DetourServe AVIOReader::serveFromFetch(DetourFetch& fetch, uint8_t* dst, int maxLen, int64_t offset)
{
    auto& job = *fetch.job;
    const auto rel = static_cast<std::size_t>(offset - fetch.blockStart);
    std::unique_lock lock(job.mutex);
    for (;;) {
        if (job.finished || (job.head && job.body.size() > rel)) break;
        const auto now = Clock::now();
        if (isClosed() || deadlinePassed() || now >= fetch.deadline) return {};
        const auto slice = std::max<Clock::duration>(
            std::min<Clock::duration>(fetch.deadline - now, timings_.pollSlice), std::chrono::milliseconds(1));
        job.done.wait_for(lock, slice);
    }
    if (!job.head) {
        // No answer, or one refused before its head: nothing that can be used.
        const auto result = job.result;
        lock.unlock();
        noteRefusedAnswer(result);
        return {};
    }
    if (!fetch.accepted) {
        lock.unlock();
        if (auto refused = refuseDetourAnswer(fetch)) return *refused;
        fetch.accepted = true;
        lock.lock();
    }
    if (rel >= job.body.size()) {
        // The answer ended (short, or broken off) before the offset.
        const auto result = job.result;
        lock.unlock();
        noteRefusedAnswer(result);
        return {};
    }
    const std::size_t n = std::min(job.body.size() - rel, static_cast<std::size_t>(maxLen));
    std::memcpy(dst, job.body.data() + rel, n);
    return {DetourKind::served, static_cast<int>(n), 0};
}

std::optional<AVIOReader::DetourServe> AVIOReader::refuseDetourAnswer(DetourFetch& fetch)
{
    // The head does not change once delivered; it is read without the job's lock.
    const auto& head = *fetch.job->head;
    const long status = head.status;
    if (status == 429 || status == 503) return DetourServe{DetourKind::rateLimited, 0, parseRetryAfter(head)};
    if (isGone(status)) {
        invalidateResolvedURL();
        return DetourServe{};
    }
    const auto body = answerStart(head, fetch.blockStart);
    if (body.kind == AnswerStart::Kind::rangeIgnored) {
        EngineLog::emit("[AVIOReader] detour: server ignored Range (200 for offset " +
                            std::to_string(fetch.blockStart) + "); rejecting",
                        EngineLog::Category::demux, EngineLog::Level::verbose);
        return DetourServe{};
    }
    if (body.kind == AnswerStart::Kind::elsewhere || body.kind == AnswerStart::Kind::inconsistent)
        EngineLog::emit("[AVIOReader] detour: " + body.refusal(status, head.contentRange(), fetch.blockStart) +
                            "; rejecting",
                        EngineLog::Category::demux);
    if (body.kind != AnswerStart::Kind::atOffset) return DetourServe{};
    return std::nullopt;
}

void AVIOReader::settleDetourFetches()
{
    std::erase_if(detourFetches_, [this](const std::shared_ptr<DetourFetch>& fetch) {
        auto& job = *fetch->job;
        std::unique_lock lock(job.mutex);
        if (!job.finished) return false;
        if (!job.complete || !job.head) return true;
        lock.unlock();
        // A fetch left behind by a read elsewhere has not been checked yet.
        if (!fetch->accepted && refuseDetourAnswer(*fetch)) return true;
        fetch->accepted = true;
        lock.lock();
        auto body = std::move(job.body);
        lock.unlock();
        cumulative_.fetch_add(static_cast<int64_t>(body.size()));
        if (static_cast<int64_t>(body.size()) == fetch->size && !fullyClosed_.load())
            detourCache_.insert(fetch->index, std::make_shared<const std::vector<uint8_t>>(std::move(body)));
        return true;
    });
}

} // namespace brisen
