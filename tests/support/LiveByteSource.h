#pragma once
// A live broadcast on loopback, on a clock of its own: a byte stream (an MPEG-TS or FLV made by
// ffmpeg) served at one path of a TestHttpServer as if its encoder were still producing it. At
// clock time t after construction the first min(size, leadBytes + t * bytesPerSecond) bytes are
// out; an answer sends what is out and holds until more is. The clock moves only when a
// request asks for bytes that are not out yet, and then straight to the moment the asked range
// (at most `stepBytes` of it) comes out. So a reader that fetches small ranges when it needs
// them (no prefetch) meets the stream at its own pace on the clock, yet a minute of broadcast
// plays out as fast as the reader takes it, and a watchdog reading clock() measures broadcast
// time, not test time. Asking past the end finds nothing (404): the broadcast is over.
//
// Thread-safe. The server's route holds the source weakly.
#include "platform/Dispatch/Clock.h"
#include "tests/support/TestHttpServer.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vezl::test {

// The source's clock: moved forward by the source only, never back.
class LiveSourceClock final : public plat::Clock {
public:
    LiveSourceClock();
    TimePoint now() const override;
    WallTime wallNow() const override;
    // Moves to `sinceStart` after construction, unless already past it.
    void moveTo(std::chrono::duration<double> sinceStart);
    // Time moved since construction.
    std::chrono::duration<double> elapsed() const;

private:
    mutable std::mutex mutex_;
    const TimePoint start_;
    const WallTime wallStart_;
    TimePoint now_;
};

class LiveByteSource final : public HttpRelease, public std::enable_shared_from_this<LiveByteSource> {
public:
    struct Options {
        std::string path = "/live.ts";
        std::string contentType = "video/mp2t";
        double bytesPerSecond = 100000;
        std::uint64_t leadBytes = 0;     // out at once, as a server's buffer behind the live edge
        std::uint64_t stepBytes = 65536; // most a request moves the clock on by
    };

    // Serves `body` at `options.path` of `server`.
    static std::shared_ptr<LiveByteSource> serve(TestHttpServer& server, std::string body, Options options);
    // `body` paced so that it plays out over `seconds` of clock time (at "/live.ts" unless the
    // options say otherwise).
    static std::shared_ptr<LiveByteSource> serveOver(TestHttpServer& server, std::string body, double seconds);
    static std::shared_ptr<LiveByteSource> serveOver(TestHttpServer& server, std::string body, double seconds,
                                                     Options options);

    std::string url() const { return url_; }
    std::shared_ptr<LiveSourceClock> clock() const { return clock_; }
    std::uint64_t size() const { return body_->size(); }

    std::optional<std::uint64_t> releasedBeyond(std::uint64_t offset, std::uint64_t end,
                                                const std::function<bool()>& stopping) override;

    LiveByteSource(std::string body, Options options, std::string url);

private:
    std::uint64_t releasedAt(std::chrono::duration<double> elapsed) const;
    std::uint64_t released() const;
    // A request for [first, last]: the clock moves on until the range (at most `stepBytes` of
    // it) is out.
    void advanceFor(std::uint64_t first, std::uint64_t last);

    const std::shared_ptr<const std::string> body_;
    const Options options_;
    const std::string url_;
    const std::shared_ptr<LiveSourceClock> clock_ = std::make_shared<LiveSourceClock>();
    std::mutex mutex_;
    std::condition_variable releasedMore_;
};

} // namespace vezl::test
