#pragma once
// CurlTransfer: blocking HTTP GET and HEAD for the engine's own threads, over libcurl.
//
// One object owns one easy handle and one multi handle, so consecutive perform() calls on the
// same object reuse the connection. perform() blocks the calling thread until the answer's body
// has been delivered, the caller stops it, it fails, or it is cancelled. It never throws for a
// network failure: the Result says what happened, so a reconnect loop can tell a time-out or a
// dropped connection from a cancellation or a refused scheme.
//
// Threads: perform() runs on one thread at a time (an engine reader thread). cancel() may be
// called from any thread while the object lives and wakes a blocked perform() at once (the multi
// handle's wakeup); it is sticky, every later perform() returns `cancelled` at once. A CancelToken
// passed to perform() ends that one perform() the same way.
//
// Safety rules built in:
// - only http and https, checked before any I/O and again for every redirect target;
// - redirects are followed here, hop by hop, so custom headers are dropped for good once a
//   redirect leaves the first request's origin (scheme, host, port); Range is kept;
// - a custom header whose name is not an HTTP token or whose name or value holds CR, LF or NUL
//   is dropped (values often come from playlists and add-ons);
// - TLS verification stays on; the roots are the file named by SSL_CERT_FILE when the
//   environment names one (as for the curl tool and OpenSSL), else the system's bundle;
//   `extraCaPem` adds trusted certificates (the tests' server);
// - an answer whose Content-Length fields disagree is refused before any body byte: which
//   length frames it is anyone's guess, so neither its size nor its bytes can be trusted;
// - every request asks for the identity encoding (a caller's Accept-Encoding is dropped), and a
//   2xx answer that comes with another Content-Encoding anyway is refused before any body byte:
//   its bytes are not the resource's bytes, nor its ranges the resource's ranges.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

class CancelToken;

class CurlTransfer {
public:
    using HeaderList = std::vector<std::pair<std::string, std::string>>;

    struct Options {
        // Longest wait without any progress (connecting, a header line or body bytes). Time the
        // body callback spends blocked for back-pressure does not count.
        std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
        // Longest time for one perform(), redirects included; zero means no limit.
        std::chrono::milliseconds totalTimeout{0};
        int maxRedirects = 10;
        std::string userAgent;
        // PEM certificates trusted in addition to the system's.
        std::string extraCaPem;
    };

    struct ByteRange {
        std::int64_t first = 0;
        std::optional<std::int64_t> last; // inclusive; none = to the end
    };

    struct Request {
        std::string url;
        bool head = false;
        std::optional<ByteRange> range; // wins over a custom "Range" header
        HeaderList headers;
    };

    // The final answer's head, delivered before any body byte. Header names keep their case.
    struct ResponseHead {
        long status = 0;
        std::string finalUrl;
        HeaderList headers;
        std::optional<std::int64_t> contentLength;

        // First header of that name (compared case-insensitively).
        std::optional<std::string> header(std::string_view name) const;
        std::optional<std::string> contentRange() const { return header("Content-Range"); }
        std::optional<std::string> retryAfter() const { return header("Retry-After"); }
    };

    enum class Failure {
        none,
        cancelled,
        timedOut,
        connection, // refused, reset, or cut before the announced length
        dns,
        tls,
        protocol, // not a valid HTTP answer
        badUrl,
        badScheme, // not http or https, also as a redirect target
        tooManyRedirects,
        stopped,           // a callback returned false
        bodyTooLarge,      // fetch() only
        conflictingLength, // Content-Length fields that disagree; the answer is refused
        encodedBody,       // a 2xx body in a content coding other than identity; refused
    };

    struct Result {
        Failure failure = Failure::none;
        std::string message;              // readable, for logs; holds no URL
        std::optional<ResponseHead> head; // present once a final answer's head arrived
        std::int64_t bodyBytes = 0;
        bool ok() const { return failure == Failure::none; }
    };

    // Called once with the final head; returning false ends the transfer as `stopped`.
    using HeadHandler = std::function<bool(const ResponseHead&)>;
    // Called with each piece of body; may block for back-pressure; false ends it as `stopped`.
    using BodyHandler = std::function<bool(std::span<const std::uint8_t>)>;

    CurlTransfer();
    explicit CurlTransfer(Options options);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    Result perform(const Request& request, const HeadHandler& onHead, const BodyHandler& onBody,
                   const CancelToken* token = nullptr);
    // Collects the body in memory, at most `maxBody` bytes (more ends it as `bodyTooLarge`).
    Result fetch(const Request& request, std::vector<std::uint8_t>& body, std::size_t maxBody = 32u << 20,
                 const CancelToken* token = nullptr);

    void cancel() noexcept;
    bool isCancelled() const noexcept;

    static const char* toString(Failure failure);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether `url` is an absolute http or https URL (scheme compared case-insensitively).
bool isHttpUrl(std::string_view url);
// A status whose Location leads to another URL (301, 302, 303, 307, 308); 300 and 304 do not.
bool isRedirectStatus(long status);
// A header from outside data is acceptable: the name is an HTTP token, neither holds CR, LF, NUL.
bool isSafeHeader(std::string_view name, std::string_view value);

} // namespace plat
