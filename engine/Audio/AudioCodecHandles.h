#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace brisen {

// Owners of the FFmpeg objects an audio conversion chain holds: each frees its object the one
// way FFmpeg wants it freed, so no path (a throw half-way through an open included) leaks one.
struct AudioCodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct AudioFrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct AudioFifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct ResamplerContextFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct CodecParametersFree {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};

using AudioCodecContextPtr = std::unique_ptr<AVCodecContext, AudioCodecContextFree>;
using AudioFramePtr = std::unique_ptr<AVFrame, AudioFrameFree>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoFree>;
using ResamplerContextPtr = std::unique_ptr<SwrContext, ResamplerContextFree>;

} // namespace brisen
