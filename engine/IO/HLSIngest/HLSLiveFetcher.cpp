/*
 * Implements the fetcher's requests on one curl transfer. get() performs a single GET, caps the
 * body, and turns scheme, size and cancellation problems into exceptions. fetchPlaylist checks and
 * parses the body, and fetchPlaylistWithRetry repeats it with exponential back-off against a fixed
 * outage deadline. fetchSegment retries with linear pauses, and fetchKey reads and fills a
 * mutex-guarded cache. Every pause goes through the injected clock and the ingest's cancel token.
 */
#include "engine/IO/HLSIngest/HLSLiveFetcher.h"

#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HLSIngest/HLSIngestError.h"
#include "engine/IO/HLSIngest/HLSPlaylistParser.h"
#include "engine/IO/HLSIngest/HLSTransportError.h"

#include <algorithm>
#include <string_view>

namespace brisen {

namespace {

using Failure = plat::CurlTransfer::Failure;

bool isSuccess(long status) { return status >= 200 && status <= 299; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Leads below 0xC2 (continuation bytes and the overlong two-byte leads) and above 0xF4 are
        // refused outright.
        if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1, code = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF)
            extra = 2, code = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF4)
            extra = 3, code = lead & 0x07;
        else
            return false;
        // The lead needs `extra` bytes after it, so a three-byte lead sitting in the last two
        // positions fails here.
        if (i + extra >= text.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Rejects values that a shorter form could encode (E0 80 80 decodes to 0, below 0x800),
        // surrogates, and anything above U+10FFFF.
        if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// "4 MiB", as the parser words its own cap, or "4096 bytes".
std::string sizeText(std::size_t bytes)
{
    constexpr std::size_t kMiB = 1024 * 1024;
    // 4194304 gives "4 MiB", 4096 gives "4096 bytes", and 4 MiB plus one byte gives the plain byte
    // count.
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

plat::CurlTransfer::Options transferOptions(const HLSIngestTimings& timings, std::string extraCaPem)
{
    plat::CurlTransfer::Options options;
    options.idleTimeout = timings.requestIdleTimeout;
    options.totalTimeout = timings.requestTotalTimeout;
    options.extraCaPem = std::move(extraCaPem);
    return options;
}

} // namespace

HLSLiveFetcher::HLSLiveFetcher(HLSIngestTimings timings, std::shared_ptr<HLSIngestClock> clock, plat::CancelToken token,
                               std::string extraCaPem)
    : timings_(timings)
    , clock_(std::move(clock))
    , token_(std::move(token))
    , transfer_(transferOptions(timings, std::move(extraCaPem)))
{
}

// Only the transfer is touched; token_ is left alone, so pauses are still ended only by the
// ingest's token.
void HLSLiveFetcher::invalidate() noexcept { transfer_.cancel(); }

std::size_t HLSLiveFetcher::bodyCap(Resource resource) const
{
    switch (resource) {
    case Resource::playlist: return HLSPlaylistParser::kMaxPlaylistBytes;
    case Resource::segment: return timings_.maxSegmentBytes;
    case Resource::key: return timings_.maxKeyBytes;
    }
    // Reached only for a Resource outside the enumerators; a cap of 0 would refuse any non-empty
    // body.
    return 0;
}

void HLSLiveFetcher::refuse(Resource resource, const std::string& what) const
{
    // A key problem surfaces as a decryption failure; playlist and segment problems surface as an
    // invalid playlist, prefixed with the resource.
    if (resource == Resource::key) throw HLSIngestError::segmentDecryptFailed("key " + what);
    throw HLSIngestError::playlistInvalid(std::string(resource == Resource::playlist ? "playlist " : "segment ") +
                                          what);
}

// One GET. An answer outside 2xx comes back without its body; a body over the resource's cap,
// a URL (or redirect target) that is not http or https, and cancellation throw.
HLSLiveFetcher::Answer HLSLiveFetcher::get(const std::string& url, Resource resource)
{
    // Checked first, so a cancelled ingest starts no request.
    token_.throwIfCancelled();
    if (!plat::isHttpUrl(url)) refuse(resource, "URL scheme is not http or https");
    Answer answer;
    const std::size_t cap = bodyCap(resource);
    bool tooLarge = false;
    plat::CurlTransfer::Request request;
    request.url = url;
    const auto result = transfer_.perform(
        request, [](const plat::CurlTransfer::ResponseHead& head) { return isSuccess(head.status); },
        [&](std::span<const std::uint8_t> bytes) {
            // Returning false stops the transfer, and tooLarge is set in the same expression. With
            // the 4096-byte key cap, 4000 stored bytes plus a 200-byte chunk stop it.
            if (answer.body.size() + bytes.size() > cap) return !(tooLarge = true);
            answer.body.insert(answer.body.end(), bytes.begin(), bytes.end());
            return true;
        },
        &token_);
    // Checking the token as well turns any outcome of a cancelled ingest into CancellationError,
    // whatever failure the transfer reported.
    if (result.failure == Failure::cancelled || token_.isCancelled()) throw plat::CancellationError();
    // A cap overrun also ends as a stopped transfer, so it must be reported before the general
    // failure check below.
    if (tooLarge) refuse(resource, "larger than " + sizeText(cap));
    if (result.failure == Failure::badScheme) refuse(resource, "URL scheme is not http or https");
    // A non-2xx answer stopped by the head callback is a normal answer here, not a transport
    // failure.
    const bool refusedBody = result.failure == Failure::stopped && result.head && !isSuccess(result.head->status);
    if (!result.ok() && !refusedBody) throw HLSTransportError(result.failure, result.message);
    // A transfer that reports success without a head is still treated as a protocol failure.
    if (!result.head) throw HLSTransportError(Failure::protocol, "no HTTP answer");
    answer.status = result.head->status;
    // An empty final URL means no redirect target was recorded, so the requested URL stands.
    answer.finalUrl = result.head->finalUrl.empty() ? url : result.head->finalUrl;
    if (refusedBody) answer.body.clear();
    return answer;
}

HLSLiveFetcher::FetchedPlaylist HLSLiveFetcher::fetchPlaylist(const std::string& url)
{
    Answer answer = get(url, Resource::playlist);
    // Every non-2xx status becomes playlistUnreachable; the retry loop then sorts these into
    // transient and final.
    if (!isSuccess(answer.status)) throw HLSIngestError::playlistUnreachable(answer.status);
    const std::string_view text(reinterpret_cast<const char*>(answer.body.data()), answer.body.size());
    // Only bodies that pass strict UTF-8 reach the parser.
    if (!isValidUtf8(text)) throw HLSIngestError::playlistInvalid("non-UTF8 playlist");
    return {HLSPlaylistParser::parse(text), std::move(answer.finalUrl)};
}

HLSLiveFetcher::FetchedPlaylist HLSLiveFetcher::fetchPlaylistWithRetry(const std::string& url)
{
    // The deadline is fixed once per call, so all attempts and pauses share one outage budget.
    const auto deadline = clock_->now() + timings_.outageBudget;
    int attempt = 0;
    for (;;) {
        token_.throwIfCancelled();
        try {
            return fetchPlaylist(url);
        } catch (const HLSIngestError& error) {
            // Only 5xx and 429 are retried; a 404, for one, is rethrown at once.
            const bool transient = error.kind() == HLSIngestError::Kind::playlistUnreachable &&
                (error.status() >= 500 || error.status() == 429);
            if (!transient) throw;
            // current_exception keeps the original error, so it can be rethrown unchanged once the
            // budget runs out.
            backoffOrRethrow(std::current_exception(), error.description(), attempt, deadline);
        } catch (const HLSTransportError& error) {
            backoffOrRethrow(std::current_exception(), error.what(), attempt, deadline);
        }
    }
}

void HLSLiveFetcher::backoffOrRethrow(const std::exception_ptr& error, const std::string& description, int& attempt,
                                      plat::Clock::TimePoint deadline)
{
    ++attempt;
    // Capping the shift at 20 keeps the multiplication in range. With a 1000 ms unit and a 4000 ms
    // cap, attempts 1 to 4 wait 1, 2, 4 and 4 s.
    const int doublings = std::min(attempt - 1, 20);
    const auto delay = std::min(timings_.playlistBackoffUnit * (std::int64_t{1} << doublings),
                                std::chrono::duration_cast<std::chrono::milliseconds>(timings_.playlistBackoffCap));
    // A retry happens only if its pause ends before the deadline. With the defaults and fetches
    // that take no clock time, pauses reach 11 s after four retries, the fifth pause would end at
    // 15 s, and the error is rethrown.
    if (!(clock_->now() + delay < deadline)) std::rethrow_exception(error);
    EngineLog::emit("[HLSIngest] playlist refresh failed (attempt " + std::to_string(attempt) + "): " + description +
                    "; retrying in " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(delay).count()) +
                    "s");
    pauseOrThrow(delay);
}

void HLSLiveFetcher::pauseOrThrow(plat::Clock::Duration span)
{
    // A false pause means the token was cancelled, and it is reported like any other cancellation.
    if (!clock_->pause(span, token_)) throw plat::CancellationError();
}

std::vector<std::uint8_t> HLSLiveFetcher::fetchSegment(const std::string& url)
{
    // This stays -1 when no attempt got an HTTP answer, matching the "no HTTP answer" status of
    // playlistUnreachable.
    long lastStatus = -1;
    for (int attempt = 0;; ++attempt) {
        token_.throwIfCancelled();
        try {
            Answer answer = get(url, Resource::segment);
            if (isSuccess(answer.status)) return std::move(answer.body);
            // A missing segment comes back as empty bytes so the caller can skip it rather than
            // fail.
            if (answer.status == 404) return {};
            // Other 4xx statuses except 429 fail without a retry; this is not caught below, so it
            // ends the loop. 429, 5xx and other statuses fall through to a retry.
            if (answer.status >= 400 && answer.status <= 499 && answer.status != 429)
                throw HLSIngestError::playlistUnreachable(answer.status);
            lastStatus = answer.status;
        } catch (const HLSTransportError&) {
            // A failed attempt; the last status seen stays.
        }
        // With 3 attempts and a 500 ms unit, the pauses are 500 then 1000 ms, and the third
        // failure throws with the last status seen.
        if (attempt + 1 >= timings_.segmentAttempts) throw HLSIngestError::playlistUnreachable(lastStatus);
        pauseOrThrow(timings_.segmentRetryPauseUnit * (attempt + 1));
    }
}

std::vector<std::uint8_t> HLSLiveFetcher::fetchKey(const std::string& url)
{
    {
        // The lock covers only the lookup, so the network request never runs while holding
        // keyCacheLock_.
        std::lock_guard guard(keyCacheLock_);
        if (const auto it = keyCache_.find(url); it != keyCache_.end()) return it->second;
    }
    Answer answer = get(url, Resource::key);
    if (!isSuccess(answer.status))
        throw HLSIngestError::segmentDecryptFailed("key fetch HTTP " + std::to_string(answer.status));
    // Exactly 16 bytes are required; maxKeyBytes only bounds how much is downloaded.
    if (answer.body.size() != 16)
        throw HLSIngestError::segmentDecryptFailed("key length " + std::to_string(answer.body.size()) + " != 16");
    std::lock_guard guard(keyCacheLock_);
    // Stored only after both checks pass, so a refused key is never cached.
    keyCache_[url] = answer.body;
    return answer.body;
}

} // namespace brisen
