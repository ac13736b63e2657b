/*
 * Stores decoded stills in two lanes, each a map from bucket key to image plus a vector of keys
 * ordered by recency. get and set both move the key to the front, and set then drops keys from the
 * back until the lane fits its limit.
 */
#include "engine/FrameExtractor/FrameCache.h"

#include <algorithm>
#include <cmath>

namespace brisen {

namespace {

long long clampedKey(double value)
{
    // Keeps the cast from overflowing for huge times.
    constexpr double kLargest = 9.0e15; // far inside a long long, exact in a double
    // +inf maps to the largest key, while -inf and NaN map to bucket 0.
    if (!std::isfinite(value)) return value > 0 ? static_cast<long long>(kLargest) : 0;
    return static_cast<long long>(std::clamp(value, 0.0, kLargest));
}

} // namespace

long long FrameCache::bucket(double seconds, FrameMode mode) const
{
    const double t = seconds > 0 ? seconds : 0.0; // NaN and negatives count as 0
    // Floor: with 1-second buckets, 12.7 s and 12.0 s share key 12.
    if (mode == FrameMode::thumbnail) return clampedKey(std::floor(t / limits_.thumbnailBucketSeconds));
    // Round: with 0.1-second buckets, 12.76 s gives round(127.6) = 128.
    return clampedKey(std::round(t / limits_.snapshotBucketSeconds));
}

std::optional<QImage> FrameCache::get(FrameMode mode, double seconds)
{
    Lane& l = lane(mode);
    const long long key = bucket(seconds, mode);
    const auto found = l.store.find(key);
    if (found == l.store.end()) return std::nullopt;
    touch(l, key);
    return found->second;
}

void FrameCache::set(const QImage& image, FrameMode mode, double seconds)
{
    Lane& l = lane(mode);
    const long long key = bucket(seconds, mode);
    // An existing entry in the same bucket is replaced.
    l.store[key] = image;
    touch(l, key);
    evict(l, mode == FrameMode::thumbnail ? limits_.thumbnailLimit : limits_.snapshotLimit);
}

void FrameCache::clear()
{
    thumbnails_ = {};
    snapshots_ = {};
}

void FrameCache::touch(Lane& lane, long long key)
{
    const auto it = std::find(lane.order.begin(), lane.order.end(), key);
    // Linear scan, acceptable for lanes of a few dozen keys. The key is removed first so that it
    // appears only once in the order.
    if (it != lane.order.end()) lane.order.erase(it);
    lane.order.insert(lane.order.begin(), key);
}

void FrameCache::evict(Lane& lane, int limit)
{
    // A negative limit counts as 0, so the lane is emptied, including the image just set.
    while (lane.store.size() > static_cast<std::size_t>(std::max(limit, 0)) && !lane.order.empty()) {
        lane.store.erase(lane.order.back());
        lane.order.pop_back();
    }
}

} // namespace brisen
