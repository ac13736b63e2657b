// The media segment route: a stored file is streamed; otherwise the provider serves the segment
// (streamed from its file too, whatever its length), and a VOD serve that outlasts the
// slow-serve threshold sends its head early, chunked.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Network/HLSLocalServer.h"
#include "engine/Network/SlowServeSignal.h"
#include "platform/Dispatch/Scheduler.h"

namespace brisen {

bool HLSLocalServer::routeMediaSegment(const Exchange& x, std::int64_t index)
{
    auto provider = provider_.lock();
    if (provider) {
        // A file the provider already has stored goes out through the path overload, which opens
        // and measures it first, so no early header is ever involved here.
        if (const auto file = provider->mediaSegmentURL(index)) return send200File(x, *file, "video/mp4");
    }
    // The state is shared with the timer callback. It is held by shared_ptr so that it outlives
    // this call if the timer fires late.
    auto state = std::make_shared<EarlyHeaderState>();
    std::optional<SegmentFile> file;
    // Live serves get no slow-serve signal, so their `sent` stays false and they are answered with
    // a plain 200 or an error.
    if (provider && provider->attributes().isLive) {
        file = provider->serveSegment(index);
    } else if (provider) {
        // Held weakly so that a pending timer does not keep the server alive.
        std::weak_ptr<HLSLocalServer> weak = weak_from_this();
        SlowServeSignal signal(
            timings_.slowServeThresholdSeconds,
            [weak, state, x, index] {
                // This may run on a scheduler thread while serveSegment is still blocked below.
                if (const auto self = weak.lock()) self->sendEarlyHeader(x, index, *state);
            },
            scheduler_ ? *scheduler_ : plat::Scheduler::system());
        file = provider->serveSegment(index);
        signal.complete();
    }
    bool sent = false;
    {
        // This is read under the same lock that sendEarlyHeader takes before writing. Once `sent`
        // is true, a chunked 200 head is already promised, and no other status line may follow it.
        std::lock_guard guard(state->lock);
        sent = state->sent;
    }
    const bool present = file && file->size() > 0;
    if (!sent && present) return send200File(x, *file, "video/mp4");
    if (sent && present) return sendChunkedBody(x, *file);
    // A 200 head is already out with no body to follow, so no error status can be sent. Returning
    // false reports the failed exchange.
    if (sent) {
        EngineLog::emit("[HLSLocalServer] seg" + std::to_string(index) +
                            ": early-header serve missed; closing connection for the system player to retry",
                        EngineLog::Category::hlsServer);
        return false;
    }
    // Without a provider the count is -1, which always leads to a 404.
    const std::int64_t count = provider ? provider->segmentCount() : -1;
    const auto reason = "segment[" + std::to_string(index) + "] empty (segmentCount=" + std::to_string(count) + ")";
    // With segmentCount=10, index 10 gets a 404, while index 3 gets a 503 with Retry-After: 1,
    // since that segment exists but is not ready.
    if (count < 1 || index >= count) return send404(x, reason);
    return send503(x, reason);
}

void HLSLocalServer::sendEarlyHeader(const Exchange& x, std::int64_t index, EarlyHeaderState& state)
{
    {
        std::lock_guard guard(state.lock);
        // The first call wins. A repeated or late firing does nothing.
        if (state.sent) return;
        state.sent = true;
    }
    EngineLog::emit("[HLSLocalServer] seg" + std::to_string(index) + ": slow serve, sending early chunked header",
                    EngineLog::Category::hlsServer);
    // The write runs outside the lock and its result is ignored. The body follows later through
    // sendChunkedBody.
    writeAll(x.fd, chunkedResponseHeader("video/mp4", x.keepAlive), x.path + " [early header]");
}

} // namespace brisen
