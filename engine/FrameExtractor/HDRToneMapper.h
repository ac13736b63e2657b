#pragma once

#include "engine/Decoder/CodecHandles.h"

#include <string>

namespace brisen {

// Tone-maps one PQ or HLG frame for an SDR screen with a one-shot FFmpeg filter graph: zscale to
// the target width in linear light (nominal peak 100 cd/m²), the Hable curve without
// desaturation, then BT.709 in limited range, delivered as RGBA. Stateless; any thread.
//
// Failures (a graph that cannot be built, a frame it refuses) log one "[HDRToneMap] " line
// (category swPlayback) and give a null frame; every FFmpeg object made is freed on every path.
struct HDRToneMapper {
    // A new RGBA frame `targetWidth` wide with an even height that keeps the frame's pixel
    // proportion; the input frame is left untouched and stays the caller's.
    static FramePtr toneMap(AVFrame* frame, int targetWidth, AVRational timeBase);
    // The same through another filter chain (between the "in" source and the "out" sink).
    static FramePtr toneMap(AVFrame* frame, AVRational timeBase, const std::string& chain);

    static std::string chain(int targetWidth);
    // The buffer source's arguments for the frame (an unset aspect term becomes 1).
    static std::string sourceArguments(const AVFrame& frame, AVRational timeBase);
};

} // namespace brisen
