/*
 * Builds a fresh filter graph for every frame. A buffer source is described from the frame, the
 * chain text is parsed between the "in" source and the "out" sink, and then one frame is pushed in
 * and one pulled out. Each failing step logs its FFmpeg return code and returns null, while the
 * smart pointers free the graph and the endpoint lists.
 */
#include "engine/FrameExtractor/HDRToneMapper.h"

#include "engine/Diagnostics/EngineLog.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/mem.h>
}

namespace brisen {

namespace {

void logToneMap(const std::string& line) { EngineLog::emit("[HDRToneMap] " + line, EngineLog::Category::swPlayback); }

// An endpoint at pad 0 of the given filter; the parser joins the chain's unlabelled open ends to
// these entries.
FilterInOutPtr endpoint(const char* name, AVFilterContext* filter)
{
    FilterInOutPtr io(avfilter_inout_alloc());
    if (!io) return nullptr;
    io->name = av_strdup(name);
    io->filter_ctx = filter;
    io->pad_idx = 0;
    io->next = nullptr;
    return io;
}

} // namespace

std::string HDRToneMapper::chain(int targetWidth)
{
    // E.g. width 320 gives "zscale=w=320:h=-2:...", where h=-2 picks the proportion-keeping height
    // rounded to an even number.
    return "zscale=w=" + std::to_string(targetWidth) + ":h=-2:t=linear:npl=100," + "tonemap=tonemap=hable:desat=0," +
        "zscale=p=bt709:t=bt709:m=bt709:r=tv," + "format=pix_fmts=rgba";
}

std::string HDRToneMapper::sourceArguments(const AVFrame& frame, AVRational timeBase)
{
    // Any aspect term below 2 is written as 1, so an unset 0/1 becomes "pixel_aspect=1/1" while
    // 4/3 passes through.
    const int n = frame.sample_aspect_ratio.num < 2 ? 1 : frame.sample_aspect_ratio.num;
    const int d = frame.sample_aspect_ratio.den < 2 ? 1 : frame.sample_aspect_ratio.den;
    return "video_size=" + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
        ":pix_fmt=" + std::to_string(frame.format) + ":time_base=" + std::to_string(timeBase.num) + "/" +
        std::to_string(timeBase.den) + ":pixel_aspect=" + std::to_string(n) + "/" + std::to_string(d);
}

FramePtr HDRToneMapper::toneMap(AVFrame* frame, int targetWidth, AVRational timeBase)
{
    return toneMap(frame, timeBase, chain(targetWidth));
}

FramePtr HDRToneMapper::toneMap(AVFrame* frame, AVRational timeBase, const std::string& chainText)
{
    if (!frame) return nullptr;
    FilterGraphPtr graph(avfilter_graph_alloc());
    if (!graph) return nullptr;
    const AVFilter* bufferFilter = avfilter_get_by_name("buffer");
    const AVFilter* sinkFilter = avfilter_get_by_name("buffersink");
    if (!bufferFilter || !sinkFilter) return nullptr;

    const std::string args = sourceArguments(*frame, timeBase);
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    const int sourceResult =
        avfilter_graph_create_filter(&source, bufferFilter, "in", args.c_str(), nullptr, graph.get());
    const int sinkResult = avfilter_graph_create_filter(&sink, sinkFilter, "out", nullptr, nullptr, graph.get());
    if (sourceResult < 0 || sinkResult < 0) {
        logToneMap("create_filter failed src=" + std::to_string(sourceResult) + " sink=" + std::to_string(sinkResult) +
                   " args=" + args);
        return nullptr;
    }

    // The chain's first filter is linked to the source and its last to the sink through these two
    // lists.
    FilterInOutPtr outputs = endpoint("in", source);
    FilterInOutPtr inputs = endpoint("out", sink);
    if (!outputs || !inputs) return nullptr;
    // Parsing takes the lists and may consume or replace them, so ownership is handed over for the
    // call.
    AVFilterInOut* rawInputs = inputs.release();
    AVFilterInOut* rawOutputs = outputs.release();
    const int parsed = avfilter_graph_parse_ptr(graph.get(), chainText.c_str(), &rawInputs, &rawOutputs, nullptr);
    inputs.reset(rawInputs); // what parsing left unlinked is still ours to free
    outputs.reset(rawOutputs);
    if (parsed < 0) {
        logToneMap("parse_ptr failed ret=" + std::to_string(parsed) + " chain=" + chainText);
        return nullptr;
    }
    if (const int configured = avfilter_graph_config(graph.get(), nullptr); configured < 0) {
        logToneMap("graph_config failed ret=" + std::to_string(configured));
        return nullptr;
    }
    // KEEP_REF pushes a new reference, leaving the caller's frame and its data untouched.
    if (const int added = av_buffersrc_add_frame_flags(source, frame, AV_BUFFERSRC_FLAG_KEEP_REF); added < 0) {
        logToneMap("add_frame failed ret=" + std::to_string(added));
        return nullptr;
    }
    FramePtr out(av_frame_alloc());
    if (!out) return nullptr;
    // Exactly one frame is pushed and one pulled; any negative return here becomes a logged null.
    if (const int got = av_buffersink_get_frame(sink, out.get()); got < 0) {
        logToneMap("get_frame failed ret=" + std::to_string(got));
        return nullptr;
    }
    return out;
}

} // namespace brisen
