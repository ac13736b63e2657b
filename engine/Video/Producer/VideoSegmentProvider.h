#pragma once
// VideoSegmentProvider: the session's HLSSegmentProvider. Holds the segment list (a VOD plan,
// or a live list that grows as segments are finished), the stream attributes, the live window,
// and the native subtitle renditions; and decides how to serve a media segment: from the cache,
// by waiting for the producer, or by asking the session to restart the producer at it.
//
// Threads: server work threads (serves, playlists, subtitles), the producer's pump
// (appendLiveSegment), the session. Locks: firstSegmentCondition's mutex before stateLock;
// stateLock and the cache's lock are never held together; no lock is held while calling the
// session's restart functions.
#include "engine/Video/Producer/HLSSegmentProvider.h"
#include "engine/Video/Producer/NativeSubtitleRenditionInfo.h"
#include "engine/Video/Producer/SegmentProviderCueSource.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace plat {
class DispatchQueue;
}

namespace brisen {

class SegmentCache;

class VideoSegmentProvider final : public HLSSegmentProvider {
public:
    // Waits of the segment serve and the subtitle texts, in seconds.
    struct Timings {
        double holeWaitSeconds = 2.0;           // a missing segment inside the stored run
        double longWaitSeconds = 30.0;          // a segment just ahead of the producer
        double repositionWaitSlice = 8.0;       // per restart attempt (three attempts)
        double repositionRideCapSeconds = 90.0; // riding along a restart in flight
        double subtitleSegmentWaitSeconds = 3.0;
        double subtitleWholeProgramWaitSeconds = 30.0;
        double subtitlePollSeconds = 0.1;

        // The waits above bounded so that no serve stays silent as long as GStreamer's HLS
        // client waits for an answer (about 10 s): a miss then becomes a 503 it retries at once.
        static Timings forSystemPlayer();
        // Every wait multiplied by `factor` (tests).
        Timings scaled(double factor) const;
    };

    // The session's restart functions (VOD only; all absent for live sessions). Each holds the
    // session weakly and does nothing once it is gone.
    struct Session {
        std::function<void(std::int64_t)> restartHandler;                // restart the producer at an index
        std::function<bool()> restartActivity;                           // a restart is in flight
        std::function<std::optional<std::int64_t>()> activeProducerBase; // the running producer's base
        std::function<bool()> producerEnded; // no producer runs and no restart is in flight
        std::int64_t initialRestartIndex = 0;
    };

    struct Subtitles {
        std::vector<std::shared_ptr<SegmentProviderCueSource>> stores; // ordinal = position
        std::vector<std::optional<std::string>> languages;
        std::vector<NativeSubtitleRenditionInfo> renditionInfos;
        std::int64_t defaultOrdinal = -1;
        bool stripASSMarkupInVTT = false;
        std::function<double()> currentShiftSeconds;
        // WebVTT text of a whole programme, and of one segment on the playlist timeline.
        std::function<std::string(const std::vector<SegmentProviderCueSource::Cue>&)> vttBody;
        std::function<std::string(const std::vector<SegmentProviderCueSource::Cue>&, double segmentStart)> vttSegment;
        // Plain text of an ASS event line; nothing drops the cue.
        std::function<std::optional<std::string>(const std::string&)> plainTextFromASS;
    };

    VideoSegmentProvider(std::shared_ptr<SegmentCache> cache, std::vector<Segment> segments, Attributes attributes,
                         Session session, Subtitles subtitles, Timings timings);
    ~VideoSegmentProvider() override;

    // HLSSegmentProvider
    const Attributes& attributes() const override { return attributes_; }
    SegmentCache& cache() override { return *cache_; }
    std::int64_t segmentCount() const override;
    std::optional<Segment> segment(std::int64_t index) const override;
    PlaylistBuild notePlaylistBuild() override;
    std::optional<std::filesystem::path> mediaSegmentURL(std::int64_t index) override;
    std::optional<SegmentFile> serveSegment(std::int64_t index) override;
    bool waitForFirstLiveSegment(double timeoutSeconds) override;
    void waitForLiveSegment(std::int64_t index, double timeoutSeconds) override;
    std::vector<SubtitleRendition> nativeSubtitleRenditions() const override;
    std::optional<std::string> nativeSubtitleVTT(std::int64_t ordinal, std::int64_t segmentIndex) override;

    // For the session and other subsystems.
    void appendLiveSegment(std::int64_t index, double startSeconds, double durationSeconds, bool discontinuous);
    std::int64_t segmentIndexForPlaylistTime(double seconds) const;
    struct ThumbnailSegment {
        std::int64_t index = 0;
        double startSeconds = 0;
        std::filesystem::path fileURL;
    };
    std::optional<ThumbnailSegment> liveThumbnailSegment(double seconds) const;
    // The session's stop: every live wait returns at once, now and later.
    void cancelWaiters();
    std::uint64_t mediaFetchCount() const;
    std::int64_t lastRestartIndex() const;

private:
    struct Serve {
        std::int64_t index = 0;
        std::chrono::steady_clock::time_point start;
    };
    void handleTargetChange(std::int64_t index);
    std::optional<SegmentFile> nearPath(const Serve& serve, std::int64_t highest);
    std::optional<SegmentFile> restartPath(const Serve& serve);
    std::optional<SegmentFile> longWait(const Serve& serve, bool restarted);
    bool producerEnded() const;
    bool producerBringsInTime(std::int64_t index, std::optional<std::int64_t> base) const;
    bool behindRunningProducer(std::int64_t index) const;
    void maybeRestart(std::int64_t index, int attempts, bool& issued);
    std::optional<SegmentFile> logServed(const Serve& serve, std::optional<SegmentFile> file, bool restarted);
    std::int64_t listLength() const;
    std::vector<SegmentProviderCueSource::Cue>
    stripMarkupIfNeeded(std::vector<SegmentProviderCueSource::Cue> cues) const;
    std::optional<std::string> wholeProgramVTT(std::int64_t ordinal, SegmentProviderCueSource& store);
    std::optional<std::string> segmentVTT(std::int64_t ordinal, std::int64_t segmentIndex,
                                          SegmentProviderCueSource& store);

    // Fixed after construction.
    const std::shared_ptr<SegmentCache> cache_;
    const Attributes attributes_;
    const Session session_;
    const Subtitles subtitles_;
    const Timings timings_;
    std::unique_ptr<plat::DispatchQueue> evictQueue_; // live sessions: deletions off the playlist path

    // Guarded by stateLock_ (the list only for live sessions: a VOD plan never changes).
    mutable std::mutex stateLock_;
    std::vector<Segment> segments_;
    std::int64_t lastRestartIndex_ = 0;
    std::int64_t refreshCounter_ = 0;
    std::int64_t liveFirstVisible_ = 0;
    std::int64_t discontinuitySequence_ = 0;
    std::uint64_t mediaFetchCount_ = 0;

    // Guarded by firstSegmentMutex_.
    mutable std::mutex firstSegmentMutex_;
    std::condition_variable firstSegmentCondition_;
    bool waitersCancelled_ = false;
};

} // namespace brisen
