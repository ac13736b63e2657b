#pragma once
// SessionTapSource: a remux session's segment store seen as the audio tap's segment source. It
// holds the session, its cache and provider weakly: a tap that outlives the session reads
// nothing rather than keeping the store alive. On a live session the anchor never falls behind
// the cache's current target, since older segments are evicted.
#include "engine/Audio/Tap/TapSegmentSource.h"

#include <memory>

namespace brisen {

class HLSRemuxSession;
class SegmentCache;
class VideoSegmentProvider;

class SessionTapSource final : public TapSegmentSource {
public:
    // None when the session has no cache or provider (not started, or stopped).
    static std::shared_ptr<SessionTapSource> create(const std::shared_ptr<HLSRemuxSession>& session);

    double shiftSeconds() const override;
    std::int64_t anchorIndex(double playlistTime) const override;
    std::optional<std::string> initData(std::int64_t index) const override;
    std::optional<std::string> waitForInitSegment(double seconds) const override;
    std::optional<std::string> segmentData(std::int64_t index) const override;
    std::int64_t highestStoredIndex() const override;

    SessionTapSource(std::weak_ptr<HLSRemuxSession> session, std::weak_ptr<SegmentCache> cache,
                     std::shared_ptr<VideoSegmentProvider> provider, bool live);

private:
    std::weak_ptr<HLSRemuxSession> session_;
    std::weak_ptr<SegmentCache> cache_;
    std::shared_ptr<VideoSegmentProvider> provider_;
    bool live_;
};

} // namespace brisen
