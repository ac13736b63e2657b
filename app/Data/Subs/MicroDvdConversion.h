#pragma once

#include <QString>

#include <optional>

namespace vezl {

// MicroDVD ({start}{end}text, times in frames) to WebVTT; absent when no cue results. A rate
// line among the first five lines ({1}{1}25 or "29.97 fps") sets the frame rate, else 23.976.
std::optional<QString> microDvdToVtt(const QString& text);

// microDvdToVtt() for text that ends its lines with line feeds alone, as
// normalizeSubtitleText() hands it over.
std::optional<QString> microDvdLinesToVtt(const QString& text);

// A frame number as a WebVTT timestamp at a frame rate; absent when its time does not fit in
// 64-bit milliseconds.
std::optional<QString> framesToVtt(qint64 frames, double fps);

} // namespace vezl
