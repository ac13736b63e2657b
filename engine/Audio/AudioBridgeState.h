#pragma once

#include "engine/Audio/AudioBridge.h"
#include "engine/Audio/AudioBridgePcmFormat.h"
#include "engine/Audio/AudioCodecHandles.h"
#include "engine/Audio/AudioResampler.h"
#include "engine/Diagnostics/EngineLog.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace brisen {

// Everything AudioBridge's lock guards. Private to the bridge's sources.
struct AudioBridge::State {
    AudioCodecContextPtr decoder;
    AudioCodecContextPtr encoder;
    AudioResampler resampler;
    AudioFifoPtr fifo;
    AudioFramePtr workFrame; // decoded frames land here, one at a time
    AudioBridgePcmFormat pcm;
    std::shared_ptr<const AVCodecParameters> encoderCodecpar;
    AVRational encoderTimeBase{1, 1};
    AVRational srcTimeBase{1, 1};
    int64_t nextEncoderPTS = 0; // in encoderTimeBase units
    bool rebaseFromNextSourcePTS = true;
    bool drainedAtEOF = false;
    int64_t feedingPacketPTS = AV_NOPTS_VALUE; // the source packet being decoded

    bool isOpen() const { return decoder && encoder && resampler.isOpen() && fifo; }
    int encoderChannels() const { return encoder ? encoder->ch_layout.nb_channels : 0; }

    // Moves the output timeline forward by `samples` (not negative). Past the largest value
    // (only a live jump no real stream makes gets there) it stays at that value rather than
    // wrapping round to the far past.
    void advanceTimeline(int64_t samples)
    {
        if (__builtin_add_overflow(nextEncoderPTS, samples, &nextEncoderPTS))
            nextEncoderPTS = std::numeric_limits<int64_t>::max();
    }
};

// The bridge's lines go to the session's category.
inline void logBridge(const std::string& line) { EngineLog::emit(line, EngineLog::Category::session); }

} // namespace brisen
