#pragma once

#include "engine/FrameExtractor/FrameMode.h"

#include <QImage>

#include <map>
#include <optional>
#include <vector>

namespace brisen {

struct FrameCacheLimits {
    int thumbnailLimit = 24;
    int snapshotLimit = 2;
    double thumbnailBucketSeconds = 1.0;
    double snapshotBucketSeconds = 0.1;
};

// The frame extractor's finished images, one small least-recently-used list per mode, keyed by
// time bucket: whole seconds for thumbnails, tenths (rounded, halves away from zero) for
// snapshots; a negative time counts as 0. Not thread-safe: its extractor touches it on one thread.
class FrameCache {
public:
    using Limits = FrameCacheLimits;

    FrameCache() = default;
    explicit FrameCache(Limits limits)
        : limits_(limits)
    {
    }

    // The image of the time's bucket; a hit becomes the most recently used.
    std::optional<QImage> get(FrameMode mode, double seconds);
    // Stores under the time's bucket as the most recently used, then evicts down to the limit.
    void set(const QImage& image, FrameMode mode, double seconds);
    void clear();

    std::size_t count(FrameMode mode) const { return lane(mode).store.size(); }
    long long bucket(double seconds, FrameMode mode) const;

private:
    struct Lane {
        std::vector<long long> order; // most recently used first
        std::map<long long, QImage> store;
    };
    Lane& lane(FrameMode mode) { return mode == FrameMode::thumbnail ? thumbnails_ : snapshots_; }
    const Lane& lane(FrameMode mode) const { return mode == FrameMode::thumbnail ? thumbnails_ : snapshots_; }
    static void touch(Lane& lane, long long key);
    static void evict(Lane& lane, int limit);

    Limits limits_{};
    Lane thumbnails_;
    Lane snapshots_;
};

} // namespace brisen
