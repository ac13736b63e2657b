/*
 * Adapts a remux session to the tap's segment source: create checks that the session still has a
 * cache and provider, and each read then locks the weak session or cache, giving an empty answer
 * once it is gone. Only the provider is held strongly, so anchor lookups keep working after the
 * session ends.
 */
#include "engine/Video/Session/SessionTapSource.h"

#include "engine/Video/Muxing/SegmentCache.h"
#include "engine/Video/Session/HLSRemuxSession.h"

#include <algorithm>

namespace brisen {

std::shared_ptr<SessionTapSource> SessionTapSource::create(const std::shared_ptr<HLSRemuxSession>& session)
{
    if (!session) return nullptr;
    auto cache = session->cache();
    auto provider = session->provider();
    if (!cache || !provider) return nullptr;
    return std::make_shared<SessionTapSource>(session, cache, std::move(provider), session->isLiveSession());
}

SessionTapSource::SessionTapSource(std::weak_ptr<HLSRemuxSession> session, std::weak_ptr<SegmentCache> cache,
                                   std::shared_ptr<VideoSegmentProvider> provider, bool live)
    : session_(std::move(session))
    , cache_(std::move(cache))
    , provider_(std::move(provider))
    , live_(live)
{
}

double SessionTapSource::shiftSeconds() const
{
    const auto s = session_.lock();
    return s ? s->playlistShiftSeconds() : 0.0;
}

std::int64_t SessionTapSource::anchorIndex(double playlistTime) const
{
    // On a live session the provider's index is raised to the cache's current target. If the
    // provider gives 30 while the target is 42, the anchor is 42; with the cache gone, the floor
    // is 0.
    std::int64_t index = provider_->segmentIndexForPlaylistTime(playlistTime);
    if (live_) {
        const auto c = cache_.lock();
        index = std::max<std::int64_t>(index, c ? c->currentTargetIndex() : 0);
    }
    return index;
}

std::optional<std::string> SessionTapSource::initData(std::int64_t index) const
{
    const auto c = cache_.lock();
    // The init bytes are fetched through the version ID the cache gives for this segment index.
    return c ? c->initData(c->initVersionID(index)) : std::nullopt;
}

std::optional<std::string> SessionTapSource::waitForInitSegment(double seconds) const
{
    const auto c = cache_.lock();
    return c ? c->waitForInitSegment(seconds) : std::nullopt;
}

std::optional<std::string> SessionTapSource::segmentData(std::int64_t index) const
{
    const auto c = cache_.lock();
    return c ? c->peek(index) : std::nullopt;
}

std::int64_t SessionTapSource::highestStoredIndex() const
{
    const auto c = cache_.lock();
    // -1 means nothing is stored, and is also the answer once the cache is gone.
    return c ? c->highestStoredIndex() : -1;
}

} // namespace brisen
