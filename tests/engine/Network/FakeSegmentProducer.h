#pragma once
// A stand-in for the session's segment producer: copies the segments of a pre-made fMP4 HLS
// folder (init.mp4, seg000.m4s ...) into a SegmentCache, one after another on a schedule in
// production seconds, and restarts at any index when asked, as the session's restart does.
// Production time runs `scale` times real time, so a test can hold a segment back for 25
// production seconds in a fraction of that.
#include "engine/Video/Muxing/SegmentCache.h"
#include "engine/Video/Producer/Segment.h"
#include "engine/Video/Producer/VideoSegmentProvider.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vezl::test {

class FakeSegmentProducer {
public:
    FakeSegmentProducer(std::filesystem::path hlsFolder, std::shared_ptr<brisen::SegmentCache> cache, double scale);
    ~FakeSegmentProducer();

    // The plan read from the folder's index.m3u8.
    const std::vector<brisen::Segment>& plan() const { return plan_; }
    std::filesystem::path segmentFile(std::int64_t index) const;

    // Production seconds before each segment is written (default 0), and extra time before one
    // segment, counted from the player's first request for it.
    void setSegmentInterval(double productionSeconds) { interval_ = productionSeconds; }
    void holdBack(std::int64_t index, double productionSeconds);
    // Holds one segment, also counted from the player's first request for it, until release().
    void holdUntilReleased(std::int64_t index);
    void release(std::int64_t index);
    // Segments at or beyond `index` are never produced (a producer that falls behind for good).
    void stopAt(std::int64_t index) { stopAt_ = index; }

    // Stores the init segment and starts producing at `base`.
    void start(std::int64_t base = 0);
    // The session's restart: stop the running pump and start a new one at `index`.
    void restartAt(std::int64_t index);
    void stop();

    // The three session functions the provider takes.
    brisen::VideoSegmentProvider::Session session();

    int restartCount() const { return restarts_.load(); }
    std::vector<std::int64_t> restartIndices() const;

private:
    void pump(std::int64_t base, std::uint64_t run);
    bool sleepProduction(double seconds, std::uint64_t run);
    bool awaitRequest(std::int64_t index, std::uint64_t run);
    bool awaitRelease(std::int64_t index, std::uint64_t run);

    const std::filesystem::path folder_;
    const std::shared_ptr<brisen::SegmentCache> cache_;
    const double scale_;
    std::vector<brisen::Segment> plan_;
    std::atomic<double> interval_{0};
    std::atomic<std::int64_t> stopAt_{-1};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::int64_t, double> holds_;
    std::map<std::int64_t, bool> gates_; // index -> released
    std::uint64_t run_ = 0;
    std::optional<std::int64_t> base_;
    std::vector<std::int64_t> restartIndices_;
    std::thread thread_;
    std::atomic<int> restarts_{0};
};

} // namespace vezl::test
