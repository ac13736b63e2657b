/*
 * Tests the two-mode frame cache. Images are stored per mode under a time bucket: whole seconds
 * floored for thumbnails, and tenths of a second rounded for snapshots. Negative and NaN times
 * fall into bucket 0. Each mode evicts its least recently used bucket once it passes its own
 * limit, 24 for thumbnails and 2 for snapshots.
 */
#include "engine/FrameExtractor/FrameCache.h"

#include <gtest/gtest.h>

#include <cmath>

using brisen::FrameCache;
using brisen::FrameMode;

namespace {

// Stores a tag in the red channel of a one-pixel image, so a lookup shows which stored image came
// back. tagOf gives -1 for a miss.
QImage imageOf(int tag)
{
    QImage image(1, 1, QImage::Format_RGBX8888);
    image.setPixel(0, 0, qRgb(tag, 0, 0));
    return image;
}

int tagOf(const std::optional<QImage>& image) { return image ? qRed(image->pixel(0, 0)) : -1; }

} // namespace

TEST(FrameCache, TimesShareAnImageExactlyWhenTheyFallInOneBucket)
{
    struct Case {
        FrameMode mode;
        double stored;
        double asked;
        bool hit;
    };
    const Case cases[] = {
        {FrameMode::thumbnail, 12.2, 12.9, true},  // bucket 12
        {FrameMode::thumbnail, 12.2, 13.0, false}, // bucket 13
        {FrameMode::snapshot, 5.02, 5.04, true},   // both round to 50
        {FrameMode::snapshot, 5.04, 5.06, false},  // 50 and 51
        {FrameMode::thumbnail, -3.0, 0.5, true},   // a negative time is bucket 0
        {FrameMode::snapshot, -0.4, 0.0, true},
        {FrameMode::thumbnail, NAN, 0.0, true}, // not a number: bucket 0, never undefined
        {FrameMode::snapshot, 2.0, 2.0, true},
        {FrameMode::thumbnail, 2.0, 2.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << toString(c.mode) << " " << c.stored << " / " << c.asked);
        FrameCache cache;
        cache.set(imageOf(7), c.mode, c.stored);
        EXPECT_EQ(cache.get(c.mode, c.asked).has_value(), c.hit);
        // The other mode never sees it.
        const FrameMode other = c.mode == FrameMode::thumbnail ? FrameMode::snapshot : FrameMode::thumbnail;
        EXPECT_FALSE(cache.get(other, c.stored).has_value());
    }
}

TEST(FrameCache, EvictsTheLeastRecentlyUsedBeyondEachModesLimit)
{
    FrameCache cache;
    // Buckets 0 to 23 fill the thumbnail limit exactly, so nothing is evicted yet.
    for (int i = 0; i < 24; ++i) cache.set(imageOf(i), FrameMode::thumbnail, i);
    EXPECT_EQ(tagOf(cache.get(FrameMode::thumbnail, 0.5)), 0); // read again: now the newest
    cache.set(imageOf(100), FrameMode::thumbnail, 50);         // the 25th evicts bucket 1
    EXPECT_EQ(cache.count(FrameMode::thumbnail), 24u);
    // Bucket 1 is gone rather than bucket 0, because the read moved bucket 0 to the newest place.
    EXPECT_FALSE(cache.get(FrameMode::thumbnail, 1.0));
    EXPECT_EQ(tagOf(cache.get(FrameMode::thumbnail, 0.0)), 0);
    EXPECT_EQ(tagOf(cache.get(FrameMode::thumbnail, 50.0)), 100);

    cache.set(imageOf(1), FrameMode::snapshot, 1.0);
    cache.set(imageOf(2), FrameMode::snapshot, 2.0);
    cache.set(imageOf(3), FrameMode::snapshot, 3.0); // the third evicts the older of the two
    EXPECT_FALSE(cache.get(FrameMode::snapshot, 1.0));
    EXPECT_EQ(tagOf(cache.get(FrameMode::snapshot, 2.0)), 2);
    EXPECT_EQ(tagOf(cache.get(FrameMode::snapshot, 3.0)), 3);

    cache.set(imageOf(9), FrameMode::snapshot, 3.0); // replacing keeps one entry
    // Setting an image into a bucket already held replaces it, so the count stays at 2.
    EXPECT_EQ(cache.count(FrameMode::snapshot), 2u);
    EXPECT_EQ(tagOf(cache.get(FrameMode::snapshot, 3.0)), 9);

    cache.clear();
    EXPECT_EQ(cache.count(FrameMode::thumbnail) + cache.count(FrameMode::snapshot), 0u);
}
