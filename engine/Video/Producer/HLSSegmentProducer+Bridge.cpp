// The producer's only calls into the audio bridge.
#include "engine/Video/Producer/HLSSegmentProducer.h"

#include "engine/Audio/AudioBridge.h"

namespace brisen {

std::vector<DemuxerPacket> HLSSegmentProducer::bridgeFeed(const AVPacket* packet)
{
    return audioConfig_->bridge->feed(packet);
}

std::vector<DemuxerPacket> HLSSegmentProducer::bridgeFlush() { return audioConfig_->bridge->flush(); }

void HLSSegmentProducer::bridgeNoteTimelineJump(double deltaSeconds)
{
    audioConfig_->bridge->noteTimelineJump(deltaSeconds);
}

} // namespace brisen
