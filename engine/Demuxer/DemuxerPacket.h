#pragma once

#include <memory>

struct AVPacket;

namespace brisen {

// Frees a packet the demuxer handed out and counts the free in PacketBalanceTracker, so every
// packet read is balanced however its owner lets go of it.
struct DemuxerPacketFree {
    void operator()(AVPacket* packet) const;
};

// A packet read by Demuxer::readPacket(). A caller that takes the raw packet out (release())
// frees it itself: PacketBalanceTracker::countFree(), then av_packet_free.
using DemuxerPacket = std::unique_ptr<AVPacket, DemuxerPacketFree>;

// A fresh packet counted as one allocation; null when FFmpeg cannot allocate one.
DemuxerPacket allocateDemuxerPacket();

} // namespace brisen
