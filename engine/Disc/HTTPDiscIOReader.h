#pragma once

#include "engine/IO/IOReader.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Net/CurlTransfer.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisen {

// A disc image on an HTTP(S) server read by byte ranges, for disc recognition and title
// playback: synchronous ranged GETs on the reading thread, one read-ahead buffer whose size
// doubles while reading stays sequential, a few retries.
//
// Every chunk must come back as a 206 whose Content-Range starts at the offset asked for (a
// 200 is taken only for a request from offset 0, and only as many bytes as were asked for:
// AnswerStart's rule), and the reader's own Range always goes out: bytes from anywhere else
// would silently corrupt the title. Caller headers are not sent on a redirect to another origin.
//
// Threads: read and seek serialise on one lock held across the fetch; cancel() may come from
// any thread and, like close(), fails the blocked read (ending a pause between retries at
// once) and every later fetch.
class HTTPDiscIOReader final : public IOReader {
public:
    using HeaderMap = std::map<std::string, std::string>;

    struct Options {
        // Pause before retry a is min(a × retryPause, 4 × retryPause).
        std::chrono::milliseconds retryPause{250};
        // Extra wait for an answer beyond the request time-out.
        std::chrono::milliseconds answerGrace{5000};
        std::string extraCaPem;
    };

    // Fails (null) when the size probe fails or gives a size below 1.
    static std::shared_ptr<HTTPDiscIOReader> make(std::string url, HeaderMap extraHeaders, int64_t baseChunkSize,
                                                  int64_t maxChunkSize, int64_t maxRetries, double requestTimeout,
                                                  Options options);
    // The settings the demuxer opens remote images with.
    static std::shared_ptr<HTTPDiscIOReader> makeForDemuxer(std::string url, HeaderMap extraHeaders, Options options);
    static std::shared_ptr<HTTPDiscIOReader> makeForDemuxer(std::string url, HeaderMap extraHeaders);

    ~HTTPDiscIOReader() override;

    int32_t read(uint8_t* buffer, int32_t size) override;
    int64_t seek(int64_t offset, int32_t whence) override;
    void close() override;
    void cancel() override;
    std::shared_ptr<IOReader> makeIndependentReader() override;

    int64_t totalSize() const { return totalSize_; }
    int64_t currentChunkSize() const;

    // The total in a Content-Range value ("bytes 0-0/12345" gives 12345); nothing without
    // a "/", for "*" or an empty total, or when it is not a decimal number.
    static std::optional<int64_t> parseContentRangeTotal(std::string_view value);
    // "bytes=offset-(offset+length-1)".
    static std::string rangeHeader(int64_t offset, int64_t length);

private:
    struct RangeResponse {
        long status = 0;
        std::optional<std::string> contentRange;
        std::vector<uint8_t> body;
    };

    HTTPDiscIOReader(std::string url, HeaderMap extraHeaders, int64_t baseChunkSize, int64_t maxChunkSize,
                     int64_t maxRetries, double requestTimeout, Options options);

    static std::optional<int64_t> probeSize(const std::string& url, const HeaderMap& extraHeaders,
                                            plat::CurlTransfer& session, int64_t maxRetries, const Options& options,
                                            const plat::CancelToken& token);
    static std::optional<RangeResponse> rangeGet(const std::string& url, const HeaderMap& extraHeaders,
                                                 plat::CurlTransfer& session, int64_t offset, int64_t length);
    std::optional<std::vector<uint8_t>> fetchWithRetry(int64_t offset, int64_t length);
    // Cancelling is for good: the token and the session both stay cancelled.
    bool isCancelled() const;

    const std::string url_;
    const HeaderMap extraHeaders_;
    const double requestTimeout_;
    const int64_t baseChunkSize_;
    const int64_t maxChunkSize_;
    const int64_t maxRetries_;
    const Options options_;
    std::unique_ptr<plat::CurlTransfer> session_;
    plat::CancelToken cancelToken_;
    int64_t totalSize_ = 0;

    mutable std::mutex lock_;
    int64_t position_ = 0;
    int64_t bufferStart_ = -1;
    std::vector<uint8_t> buffer_;
    int64_t lastFetchEnd_ = -1;
    int64_t currentChunkSize_ = 0;
};

} // namespace brisen
