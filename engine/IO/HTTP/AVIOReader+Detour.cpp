// AVIOReader, detours: reads behind the persistent window served from aligned blocks fetched
// on the side, so the connection can stay where it is.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HTTP/AVIOReader.h"
#include "engine/IO/HTTP/AVIOReaderInternals.h"

#include <algorithm>
#include <cstring>

namespace brisen {

using namespace http_detail;

AVIOReader::DetourServe AVIOReader::serveFromDetour(uint8_t* dst, int maxLen, int64_t offset, bool allowFetch)
{
    const int64_t total = fileSize_.load();
    if (maxLen <= 0 || total <= 0 || offset >= total || offset < 0) return {};
    if (auto n = detourCache_.serveCached(dst, maxLen, offset)) return {DetourKind::served, *n, 0};
    if (!allowFetch) return {};

    const int64_t index = offset / DetourBlockCache::kBlockSize;
    const int64_t blockStart = index * DetourBlockCache::kBlockSize;
    const int64_t size = std::min(total - blockStart, DetourBlockCache::kBlockSize);
    // A server known to ignore Range would answer with the whole file again.
    if (needsIgnoredRange(blockStart)) return {};

    plat::CurlTransfer::Request request;
    request.url = requestTarget();
    request.headers = headersFor(request.url);
    request.range = plat::CurlTransfer::ByteRange{blockStart, blockStart + size - 1};
    auto answer = syncRequest(std::move(request), chunkRequestTimeout_, static_cast<std::size_t>(size), false);
    if (!answer.answered()) return {};
    const long status = answer.head->status;
    if (status == 429 || status == 503) return {DetourKind::rateLimited, 0, parseRetryAfter(*answer.head)};
    if (isGone(status)) {
        invalidateResolvedURL();
        return {};
    }
    const auto body = answerStart(*answer.head, blockStart);
    if (body.kind == AnswerStart::Kind::rangeIgnored) {
        EngineLog::emit("[AVIOReader] detour: server ignored Range (200 for offset " + std::to_string(blockStart) +
                            "); rejecting",
                        EngineLog::Category::demux, EngineLog::Level::verbose);
        return {};
    }
    if (body.kind != AnswerStart::Kind::atOffset) return {};
    cumulative_.fetch_add(static_cast<int64_t>(answer.body.size()));
    auto block = std::make_shared<const std::vector<uint8_t>>(std::move(answer.body));
    if (static_cast<int64_t>(block->size()) == size && !fullyClosed_.load()) detourCache_.insert(index, block);
    const int64_t rel = offset - blockStart;
    if (rel >= static_cast<int64_t>(block->size())) return {};
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(block->size()) - rel, maxLen);
    std::memcpy(dst, block->data() + rel, static_cast<std::size_t>(n));
    return {DetourKind::served, static_cast<int>(n), 0};
}

} // namespace brisen
