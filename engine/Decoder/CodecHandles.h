/*
 * Pairs each FFmpeg type with a stateless deleter and a std::unique_ptr alias, so members and
 * locals release their FFmpeg objects on reset or scope exit without hand-written cleanup on every
 * error path. The aliases are move-only, so ownership passes only by std::move or release().
 */
#pragma once
// Owners of the FFmpeg objects the decoders hold: each frees its object with FFmpeg's own call.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace brisen {

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct SwsContextFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct SwrContextFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FilterGraphFree {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct FilterInOutFree {
    void operator()(AVFilterInOut* inOut) const { avfilter_inout_free(&inOut); }
};
// Drops one reference rather than freeing outright: the buffer lives on while another reference,
// such as one taken with av_buffer_ref, is still held.
struct BufferRefFree {
    void operator()(AVBufferRef* ref) const { av_buffer_unref(&ref); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextFree>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphFree>;
using FilterInOutPtr = std::unique_ptr<AVFilterInOut, FilterInOutFree>;
using BufferRefPtr = std::unique_ptr<AVBufferRef, BufferRefFree>;

} // namespace brisen
