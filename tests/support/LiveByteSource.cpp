/*
 * Serves a fixed body through a test HTTP server as if it were still being produced. Bytes become
 * available at bytesPerSecond after leadBytes, measured on a manual clock that only moves when a
 * request asks for bytes not yet released. advanceFor moves the clock just far enough for the
 * requested range, and releasedBeyond lets readers wait for that release.
 */
#include "tests/support/LiveByteSource.h"

#include <algorithm>
#include <cmath>

namespace vezl::test {

LiveSourceClock::LiveSourceClock()
    : start_(std::chrono::steady_clock::now())
    , wallStart_(std::chrono::system_clock::now())
    , now_(start_)
{
}

plat::Clock::TimePoint LiveSourceClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

plat::Clock::WallTime LiveSourceClock::wallNow() const
{
    std::lock_guard lock(mutex_);
    return wallStart_ + std::chrono::duration_cast<WallTime::duration>(now_ - start_);
}

void LiveSourceClock::moveTo(std::chrono::duration<double> sinceStart)
{
    std::lock_guard lock(mutex_);
    // The clock never goes backwards, and it rounds up to its own tick so the target time is
    // reached rather than just missed.
    now_ = std::max(now_, start_ + std::chrono::ceil<Duration>(sinceStart));
}

std::chrono::duration<double> LiveSourceClock::elapsed() const
{
    std::lock_guard lock(mutex_);
    return now_ - start_;
}

LiveByteSource::LiveByteSource(std::string body, Options options, std::string url)
    : body_(std::make_shared<const std::string>(std::move(body)))
    , options_(std::move(options))
    , url_(std::move(url))
{
}

std::shared_ptr<LiveByteSource> LiveByteSource::serve(TestHttpServer& server, std::string body, Options options)
{
    auto source = std::make_shared<LiveByteSource>(std::move(body), options, server.url(options.path));
    std::weak_ptr<LiveByteSource> weak = source;
    // The handler holds only a weak reference, so requests get 404 once the source is gone instead
    // of keeping it alive.
    server.handle(options.path, [weak, type = options.contentType](const HttpRequestRecord& request) {
        const auto self = weak.lock();
        if (!self) return HttpAnswer::status(404);
        const auto range = request.range();
        // Without a start offset the request starts at 0, and without an end it runs to the last
        // byte.
        const std::uint64_t first = range && range->first ? *range->first : 0;
        if (first >= self->size()) return HttpAnswer::status(404);
        const std::uint64_t last = range && range->first && range->last ? *range->last : self->size() - 1;
        self->advanceFor(first, last);
        HttpAnswer answer = HttpAnswer::bytes({}, type);
        answer.body = self->body_; // shared by every answer, not copied for each
        return answer.releasedBy(self);
    });
    return source;
}

std::shared_ptr<LiveByteSource> LiveByteSource::serveOver(TestHttpServer& server, std::string body, double seconds)
{
    return serveOver(server, std::move(body), seconds, Options{});
}

std::shared_ptr<LiveByteSource> LiveByteSource::serveOver(TestHttpServer& server, std::string body, double seconds,
                                                          Options options)
{
    // The whole body is released after `seconds`: 1000000 bytes over 2 s gives 500000 bytes per
    // second. `seconds` is floored at 1 ms to avoid dividing by zero.
    options.bytesPerSecond = double(body.size()) / std::max(seconds, 0.001);
    return serve(server, std::move(body), std::move(options));
}

std::uint64_t LiveByteSource::releasedAt(std::chrono::duration<double> elapsed) const
{
    // Example: leadBytes 100, a rate of 1000 and 0.5 s elapsed give 600 bytes, capped at the
    // body's size.
    const double produced = std::floor(std::max(0.0, elapsed.count()) * options_.bytesPerSecond);
    return std::min<std::uint64_t>(body_->size(), options_.leadBytes + std::uint64_t(produced));
}

std::uint64_t LiveByteSource::released() const { return releasedAt(clock_->elapsed()); }

void LiveByteSource::advanceFor(std::uint64_t first, std::uint64_t last)
{
    std::lock_guard lock(mutex_);
    // Releases at most stepBytes (at least 1) past first, never past the request's end or the
    // body. For first 0, last 999 and stepBytes 256 that is 256 bytes; with leadBytes 100 at 1000
    // bytes per second the clock moves to 0.156 s.
    const std::uint64_t wanted =
        std::min({last + 1, first + std::max<std::uint64_t>(options_.stepBytes, 1), std::uint64_t(body_->size())});
    if (released() >= wanted) return;
    const double seconds = double(wanted - std::min(wanted, options_.leadBytes)) / options_.bytesPerSecond;
    clock_->moveTo(std::chrono::duration<double>(seconds + 1e-6)); // past rounding
    releasedMore_.notify_all();
}

std::optional<std::uint64_t> LiveByteSource::releasedBeyond(std::uint64_t offset, std::uint64_t,
                                                            const std::function<bool()>& stopping)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // Returns the released count once it passes offset, or nothing once offset lies beyond the
        // body or stopping() holds.
        if (offset >= body_->size() || stopping()) return std::nullopt;
        if (const std::uint64_t out = released(); out > offset) return out;
        // Polled as well, since a stopping server does not signal the condition.
        releasedMore_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

} // namespace vezl::test
