#pragma once

// Live runs over a loopback live source whose clock the producer's watchdogs read: the source
// releases its bytes at the broadcast's pace on that clock, and the reader fetches small ranges,
// so the pump meets the broadcast's timing without the test waiting for it.
#include "tests/engine/Video/Mp4Boxes.h"
#include "tests/engine/Video/Producer/ProducerTestSupport.h"
#include "tests/support/LiveByteSource.h"

#include <functional>
#include <mutex>
#include <tuple>

namespace vezl::test {

// `probesize`: what the open reads ahead, all at one moment of the source's clock.
inline SessionOptions liveSessionOptions(const LiveByteSource& source, int64_t probesize = 65536)
{
    SessionOptions options;
    options.isLive = true;
    options.openProfile = brisen::DemuxerOpenProfile{};
    options.openProfile->probesize = probesize;
    options.openProfile->maxAnalyzeDuration = 500000;
    // Small ranged reads, each made when the demuxer needs the bytes: the source's clock then
    // stays within one read of what the pump has taken.
    options.openProfile->avioPrefetch = false;
    options.openProfile->avioChunkSize = int(LiveByteSource::Options{}.stepBytes);
    // A broadcast that is over is given up after a few quick reconnects.
    options.readerTimings = brisen::ReaderTimings{};
    options.readerTimings->backoffUnit = std::chrono::milliseconds(5);
    options.readerTimings->backoffCap = std::chrono::milliseconds(20);
    options.readerTimings->unproductiveLimitAfterData = 2;
    options.timings.clock = source.clock();
    return options;
}

// What a live run reported: its finished segments and its video rebases.
struct LiveRunEvents {
    struct Segment {
        int index;
        double duration;
        double start;
        bool discontinuous;
    };
    std::mutex mutex;
    std::vector<Segment> segments;
    std::vector<std::pair<int64_t, double>> rebases; // new shift, seam output seconds

    static std::shared_ptr<LiveRunEvents> attach(brisen::HLSSegmentProducer& producer)
    {
        auto events = std::make_shared<LiveRunEvents>();
        producer.onLiveSegmentFinalized = [events](int index, double duration, double start, bool discontinuous) {
            std::lock_guard g(events->mutex);
            events->segments.push_back({index, duration, start, discontinuous});
        };
        producer.onLiveTimelineRebase = [events](int64_t shift, double seam) {
            std::lock_guard g(events->mutex);
            events->rebases.emplace_back(shift, seam);
        };
        return events;
    }
};

// One tag of an FLV tag sequence, as editedFlvTags hands it over.
struct FlvTag {
    uint8_t type; // 8 audio, 9 video, 18 script data
    uint32_t ms;  // its timestamp
    char* data;
    std::size_t size;
};

// The tags of an FLV file from byte `from` on (13 skips the file header and the first previous
// tag size), each edited in place by `edit`: type (1 byte), data size (3), timestamp (3, then
// its upper byte), stream id (3), data, previous tag size (4).
inline std::string editedFlvTags(std::string flv, std::size_t from, const std::function<void(FlvTag&)>& edit)
{
    constexpr std::size_t kTagHeader = 11, kTrailer = 4;
    std::string tags = flv.size() > from ? flv.substr(from) : std::string();
    for (std::size_t at = 0; at + kTagHeader <= tags.size();) {
        auto byte = [&](std::size_t i) { return uint32_t(uint8_t(tags[at + i])); };
        const uint32_t size = byte(1) << 16 | byte(2) << 8 | byte(3);
        if (at + kTagHeader + size > tags.size()) break;
        FlvTag tag{uint8_t(byte(0)), byte(7) << 24 | byte(4) << 16 | byte(5) << 8 | byte(6), &tags[at + kTagHeader],
                   size};
        edit(tag);
        tags[at + 4] = char(tag.ms >> 16);
        tags[at + 5] = char(tag.ms >> 8);
        tags[at + 6] = char(tag.ms);
        tags[at + 7] = char(tag.ms >> 24);
        at += kTagHeader + size + kTrailer;
    }
    return tags;
}

// Writes the init of `from` and the stored segments from..to into `file`, checking on the way
// that each segment is stored and that the video decode time keeps increasing (`previous`
// carries the last one across calls).
inline void writeStoredRun(brisen::SegmentCache& cache, int from, int to, const fs::path& file,
                           std::optional<uint64_t>& previous)
{
    std::ofstream out(file, std::ios::binary);
    const auto init = cache.initData(cache.initVersionID(from));
    ASSERT_TRUE(init) << "init of segment " << from;
    out << *init;
    for (int index = from; index <= to; ++index) {
        const auto bytes = cache.peek(index);
        ASSERT_TRUE(bytes) << index;
        const auto tfdt = firstTfdt(std::vector<uint8_t>(bytes->begin(), bytes->end()), 1);
        ASSERT_TRUE(tfdt) << index;
        if (previous) {
            EXPECT_GT(*tfdt, *previous) << "tfdt increases at segment " << index;
        }
        previous = tfdt;
        out << *bytes;
    }
}

} // namespace vezl::test
