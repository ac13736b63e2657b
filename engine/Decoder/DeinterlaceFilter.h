#pragma once

#include "engine/Decoder/CodecHandles.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <string>

namespace brisen {

// A one-filter graph (bwdif, else yadif) that deinterlaces frames flagged interlaced and passes
// progressive frames through untouched, one output frame per input frame. Rebuilt when the
// frame size or format changes; not thread-safe (the decoder's lock guards it).
class DeinterlaceFilter {
public:
    DeinterlaceFilter() = default;
    ~DeinterlaceFilter() { teardown(); }
    DeinterlaceFilter(const DeinterlaceFilter&) = delete;
    DeinterlaceFilter& operator=(const DeinterlaceFilter&) = delete;

    // Makes sure a graph exists for this frame's size and format; true when frames can be fed.
    bool ensureGraph(const AVFrame* frame, AVRational timeBase);
    void teardown();

    bool hasGraph() const { return graph_ != nullptr; }
    AVFilterContext* source() const { return srcCtx_; }
    AVFilterContext* sink() const { return sinkCtx_; }
    AVRational inputTimeBase() const { return inputTimeBase_; }

private:
    bool buildGraph(const AVFrame* frame, AVRational timeBase, const char* filterName);

    FilterGraphPtr graph_;
    AVFilterContext* srcCtx_ = nullptr;  // owned by graph_
    AVFilterContext* sinkCtx_ = nullptr; // owned by graph_
    int width_ = 0;
    int height_ = 0;
    int pixFmt_ = -1;
    bool loggedUnavailable_ = false;
    AVRational inputTimeBase_{0, 1};
};

} // namespace brisen
