#pragma once

#include <cstdint>

namespace brisen {

// Process-wide count of FFmpeg packets allocated and freed, so a packet leak shows as a
// growing outstanding count. Count an allocation right after a successful av_packet_alloc and
// a free just before av_packet_free. The counters only grow.
class PacketBalanceTracker {
public:
    static void countAlloc();
    static void countFree();
    // Allocations minus frees.
    static int64_t outstanding();
    static int64_t totalAllocs();

    PacketBalanceTracker() = delete;
};

} // namespace brisen
