#pragma once
// The "[BrisenEngine] memprobe " line the engine writes every 30 s while a session runs: the
// process's memory, the native session's counters and the facade's subtitle, buffer and shift
// figures as key=value pairs. Byte counts are shown in MB of 1,048,576 and KB of 1,024 bytes,
// truncated.
//
// On Linux: the VM figures come from /proc/self/smaps_rollup (internal = resident anonymous
// memory, external = resident file-backed memory, compressed = swapped, physFootprint =
// anonymous plus swapped), the malloc figure from
// glibc's mallinfo2; glibc keeps no count of live blocks, so mallocBlocks shows "-".
#include <cstdint>
#include <optional>
#include <string>

namespace brisen {

struct MemoryProbeLine {
    struct VMBreakdownMB {
        std::int64_t internalMB = 0;
        std::int64_t externalMB = 0;
        std::int64_t compressedMB = 0;
        std::int64_t physFootprintMB = 0;
    };
    // The native session's counters (all 0 without a session).
    struct SessionCounters {
        std::int64_t avioBytesFetched = 0;
        std::int64_t segmentCacheCount = 0;
        std::int64_t segmentCacheBytes = 0;
        std::int64_t producerPacketsWritten = 0;
        std::int64_t audioFifoSamples = 0;
        std::int64_t audioBridgeFifoBytes = 0;
        std::int64_t audioBridgeSwrBytes = 0;
        std::int64_t muxerLifetimeFragmentBytes = 0;
        std::int64_t muxerFragmentCuts = 0;
        std::int64_t serverConnectionCount = 0;
        std::int64_t serverLifetimeBytesSent = 0;
        std::int64_t serverSendfileBytesSent = 0;
        std::int64_t packetsAlive = 0;
        std::int64_t packetsTotalAllocs = 0;
    };

    std::int64_t secondsSinceStart = 0;
    std::int64_t rssMB = 0;
    std::optional<VMBreakdownMB> vm;
    std::optional<std::int64_t> mallocBlocks;
    std::int64_t mallocBytes = 0;
    SessionCounters session;
    std::size_t subtitleCues = 0;
    std::size_t audioTracks = 0;
    std::size_t subtitleTracks = 0;
    bool subtitleActive = false;
    double bufferAheadSeconds = 0;
    double bufferBehindSeconds = 0;
    double frameAheadSeconds = 0;
    double producerShiftSeconds = 0;
    double facadeShiftSeconds = 0;
    std::size_t seams = 0;

    std::string text() const;
};

} // namespace brisen
