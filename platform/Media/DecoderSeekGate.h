#pragma once

#include <gst/gst.h>

namespace plat {

// After a flushing seek the HLS client hands the video decoder its segment from the segment's
// first keyframe, and the decoder decodes every picture up to the seek's target only to drop it.
// The gate, on the decoder's sink pad, holds the coded pictures that follow a flush until it has
// seen where the target lies, and lets through only those from the last keyframe at or before
// it: what comes earlier could not be shown and nothing after that keyframe refers to it. Of
// those, the pictures that end before the target and that no picture refers to (read from their
// NAL unit headers in length-prefixed H.264 and HEVC) are dropped as well. With no keyframe at
// or before the target everything held goes on, as without the gate.
//
// The pad keeps the gate: it lives as long as the pad's probe.
void installDecoderSeekGate(GstPad* decoderSinkPad);

} // namespace plat
