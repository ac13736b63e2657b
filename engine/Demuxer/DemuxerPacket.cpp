/*
 * Allocates and frees demuxer packets, counting each one in PacketBalanceTracker so that
 * allocations and frees pair up.
 */
#include "engine/Demuxer/DemuxerPacket.h"

#include "engine/Diagnostics/PacketBalanceTracker.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace brisen {

void DemuxerPacketFree::operator()(AVPacket* packet) const
{
    if (!packet) return;
    PacketBalanceTracker::countFree();
    av_packet_free(&packet);
}

DemuxerPacket allocateDemuxerPacket()
{
    AVPacket* packet = av_packet_alloc();
    // A failed allocation is not counted, since no packet will come back to be freed.
    if (!packet) return nullptr;
    PacketBalanceTracker::countAlloc();
    return DemuxerPacket(packet);
}

} // namespace brisen
