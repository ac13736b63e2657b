#pragma once
// BitmapSubtitleCue: one picture cue of an embedded bitmap subtitle track, as the engine
// adapter hands it on: times in milliseconds, the picture, and its place as fractions of the
// video picture (x and y from the top-left corner).
#include <QImage>
#include <QRectF>

#include <cstdint>

namespace vezl {

struct BitmapSubtitleCue {
    int id = 0; // identity within its list
    std::int64_t startMs = 0;
    std::int64_t endMs = 0; // shown while startMs <= t < endMs
    QImage image;
    QRectF normalizedRect;
};

} // namespace vezl
