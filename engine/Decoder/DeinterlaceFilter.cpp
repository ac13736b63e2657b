/*
 * Builds and caches an FFmpeg filter graph that runs frames from a buffer source through bwdif or
 * yadif into a buffer sink. ensureGraph is the entry point: it keeps the cached graph while frame
 * size and pixel format match, and otherwise tears it down and calls buildGraph. buildGraph writes
 * the members only after every step succeeded, so any failure leaves the object with no graph.
 * Callers feed frames through source() and read them from sink().
 */
#include "engine/Decoder/DeinterlaceFilter.h"

#include "engine/Diagnostics/EngineLog.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <algorithm>

namespace brisen {

namespace {
void log(const std::string& line) { EngineLog::emit(line, EngineLog::Category::swPlayback); }
} // namespace

bool DeinterlaceFilter::ensureGraph(const AVFrame* frame, AVRational timeBase)
{
    // The time base is not part of this check, so a graph built for one time base stays in use
    // while size and format match.
    if (graph_ && width_ == frame->width && height_ == frame->height && pixFmt_ == frame->format) return true;
    teardown();
    // Prefers bwdif, then yadif; when neither exists, the message is logged once per object, and
    // every later call repeats the lookup and returns false.
    const char* filterName = avfilter_get_by_name("bwdif") ? "bwdif"
        : avfilter_get_by_name("yadif")                    ? "yadif"
                                                           : nullptr;
    if (!filterName) {
        if (!loggedUnavailable_)
            log("[Deinterlace] no bwdif/yadif in the linked FFmpeg build; rendering interlaced frames as-is");
        loggedUnavailable_ = true;
        return false;
    }
    return buildGraph(frame, timeBase, filterName);
}

bool DeinterlaceFilter::buildGraph(const AVFrame* frame, AVRational timeBase, const char* filterName)
{
    FilterGraphPtr graph(avfilter_graph_alloc());
    const AVFilter* bufferFilter = avfilter_get_by_name("buffer");
    const AVFilter* sinkFilter = avfilter_get_by_name("buffersink");
    if (!graph || !bufferFilter || !sinkFilter) return false;

    // Buffer source arguments; a zero or negative aspect part is raised to 1, so an unknown 0/1
    // aspect is passed as 1/1.
    const std::string args = "video_size=" + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
        ":pix_fmt=" + std::to_string(frame->format) + ":time_base=" + std::to_string(timeBase.num) + "/" +
        std::to_string(timeBase.den) + ":pixel_aspect=" + std::to_string(std::max(frame->sample_aspect_ratio.num, 1)) +
        "/" + std::to_string(std::max(frame->sample_aspect_ratio.den, 1));
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    const int srcResult = avfilter_graph_create_filter(&src, bufferFilter, "in", args.c_str(), nullptr, graph.get());
    const int sinkResult = avfilter_graph_create_filter(&sink, sinkFilter, "out", nullptr, nullptr, graph.get());
    if (srcResult < 0 || sinkResult < 0) {
        log("[Deinterlace] create_filter failed src=" + std::to_string(srcResult) +
            " sink=" + std::to_string(sinkResult) + " args=" + args);
        return false;
    }

    // send_frame yields one frame per input frame, parity=auto takes field order from each frame,
    // and deint=interlaced leaves frames not flagged interlaced untouched.
    const std::string chain = std::string(filterName) + "=mode=send_frame:parity=auto:deint=interlaced";
    FilterInOutPtr inputs(avfilter_inout_alloc());
    FilterInOutPtr outputs(avfilter_inout_alloc());
    if (!inputs || !outputs) return false;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    outputs->name = av_strdup("in");
    outputs->filter_ctx = src;
    // The parse call takes the lists through raw pointers and may change them; they are re-owned
    // right after, so whatever it leaves is freed on every path.
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    const int parsed = avfilter_graph_parse_ptr(graph.get(), chain.c_str(), &in, &out, nullptr);
    inputs.reset(in);
    outputs.reset(out);
    if (parsed < 0) {
        log("[Deinterlace] parse_ptr failed ret=" + std::to_string(parsed) + " chain=" + chain);
        return false;
    }
    if (const int configured = avfilter_graph_config(graph.get(), nullptr); configured < 0) {
        log("[Deinterlace] graph_config failed ret=" + std::to_string(configured));
        return false;
    }

    // src and sink live inside graph_, so these pointers are valid only while graph_ holds it;
    // teardown clears all of them together.
    graph_ = std::move(graph);
    srcCtx_ = src;
    sinkCtx_ = sink;
    inputTimeBase_ = timeBase;
    width_ = frame->width;
    height_ = frame->height;
    pixFmt_ = frame->format;
    log("[Deinterlace] engaged: " + std::string(filterName) + " " + std::to_string(width_) + "x" +
        std::to_string(height_) + " pixFmt=" + std::to_string(pixFmt_) + " (" + chain + ")");
    return true;
}

void DeinterlaceFilter::teardown()
{
    graph_.reset();
    srcCtx_ = nullptr;
    sinkCtx_ = nullptr;
    width_ = 0;
    height_ = 0;
    pixFmt_ = -1;
}

} // namespace brisen
