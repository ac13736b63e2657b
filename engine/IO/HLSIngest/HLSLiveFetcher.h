#pragma once
// HLSLiveFetcher: the network side of one live ingest reader: its playlist, segment and key
// requests, their retry rules, and the reader's key cache. Every request is a plain GET through
// the fetcher's own transfer (no extra header fields, redirects followed hop by hop, http and
// https only, also after a redirect).
//
// - fetchPlaylist(): one attempt. fetchPlaylistWithRetry(): 5xx, 429 and transport failures are
//   retried within a budget with exponential back-off (each retry logged); any other status and
//   every unusable body fail at once.
// - fetchSegment(): a few attempts with short linear pauses; 404 gives empty bytes (the segment
//   is skipped), another 4xx fails at once.
// - fetchKey(): one attempt, cached for the fetcher's lifetime by the key's absolute URL.
//
// Failures: HLSIngestError for what the ingest reports as such; HLSTransportError for a transport
// failure that reaches the caller; plat::CancellationError once the ingest's token is cancelled,
// also when that cancellation ended a request or a pause. Nothing here logs a URL or a key.
//
// Threads: the requests run on the ingest thread, one at a time. invalidate() may come from any
// thread; it cancels a running request at once and refuses every later one.
#include "engine/IO/HLSIngest/HLSIngestClock.h"
#include "engine/IO/HLSIngest/HLSIngestTimings.h"
#include "engine/IO/HLSIngest/HLSPlaylist.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Net/CurlTransfer.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brisen {

class HLSLiveFetcher {
public:
    struct FetchedPlaylist {
        HLSPlaylist playlist;
        std::string url; // where it was finally served from, after redirects
    };

    // `token` is the ingest's: cancelling it ends a request or pause in progress.
    HLSLiveFetcher(HLSIngestTimings timings, std::shared_ptr<HLSIngestClock> clock, plat::CancelToken token,
                   std::string extraCaPem = {});
    HLSLiveFetcher(const HLSLiveFetcher&) = delete;
    HLSLiveFetcher& operator=(const HLSLiveFetcher&) = delete;

    FetchedPlaylist fetchPlaylist(const std::string& url);
    FetchedPlaylist fetchPlaylistWithRetry(const std::string& url);
    std::vector<std::uint8_t> fetchSegment(const std::string& url);
    std::vector<std::uint8_t> fetchKey(const std::string& url);

    void invalidate() noexcept;

private:
    struct Answer {
        long status = 0;
        std::string finalUrl;
        std::vector<std::uint8_t> body;
    };
    enum class Resource { playlist, segment, key };

    Answer get(const std::string& url, Resource resource);
    [[noreturn]] void refuse(Resource resource, const std::string& what) const;
    void backoffOrRethrow(const std::exception_ptr& error, const std::string& description, int& attempt,
                          plat::Clock::TimePoint deadline);
    void pauseOrThrow(plat::Clock::Duration span);
    std::size_t bodyCap(Resource resource) const;

    const HLSIngestTimings timings_;
    const std::shared_ptr<HLSIngestClock> clock_;
    const plat::CancelToken token_;
    plat::CurlTransfer transfer_;

    std::mutex keyCacheLock_;
    std::map<std::string, std::vector<std::uint8_t>> keyCache_; // guarded by keyCacheLock_
};

} // namespace brisen
