#pragma once
// AudioTapSegmentDecoder: decodes the audio of one fragmented-MP4 media segment, given the init
// section that applies to it, into tap chunks on the segment's own timeline. Each call stands
// alone (a fresh demuxer and decoder), so each segment's first frame anchors its own timeline.
// Never throws: bytes that cannot be demuxed or decoded give no chunks. Any thread.
#include "engine/Audio/Tap/AudioTapBuffer.h"

#include <string>
#include <vector>

namespace brisen {

class AudioTapSegmentDecoder {
public:
    std::vector<AudioTapChunk> decode(const std::string& initData, const std::string& segment) const;
};

} // namespace brisen
