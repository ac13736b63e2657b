#pragma once
// A raw TCP client for the loopback server's tests: sends exact bytes and reads exact answers,
// one HTTP/1.1 response at a time (Content-Length or chunked framing), or everything until the
// server closes.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vezl::test {

class RawHttpClient {
public:
    explicit RawHttpClient(std::uint16_t port);
    ~RawHttpClient();
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes);

    struct Response {
        std::string head; // status line and fields, up to and including CR LF CR LF
        std::string body; // de-chunked when the answer was chunked
        std::string raw;  // every byte of this response as it came
        int status = 0;
        std::optional<std::string> header(const std::string& name) const;
    };
    // One response; `headOnly` for an answer to HEAD (no body follows). Nothing when the
    // connection closes or `limit` passes first.
    std::optional<Response> readResponse(std::chrono::milliseconds limit = std::chrono::seconds(10),
                                         bool headOnly = false);
    // Every byte until the server closes (true) or `limit` passes (false).
    bool readUntilClosed(std::string& out, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // At least `count` bytes of what comes (fewer when the server closes or `limit` passes).
    std::string readAtLeast(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // A GET (or HEAD) with Host and keep-alive, and its response.
    std::optional<Response> get(const std::string& path, const std::string& method = "GET");
    void closeNow();
    // Why the last call came back empty: the connect, the send or the read that failed, with the
    // error or the bytes that had come.
    const std::string& failure() const { return failure_; }

private:
    void fail(std::string what, int error);
    bool fill(std::chrono::steady_clock::time_point deadline);
    int fd_ = -1;
    std::string buffer_;
    std::string failure_;
};

} // namespace vezl::test
