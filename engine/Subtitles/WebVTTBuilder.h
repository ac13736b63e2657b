#pragma once

#include <string>
#include <vector>

namespace brisen {

// One cue to write: seconds on the presentation timeline of the playing stream.
struct WebVTTCue {
    double start = 0;
    double end = 0;
    std::string text;
};

// Writes the WebVTT documents served to the system player. Cue texts are cleaned with
// MovTextSampleBuilder::sanitize, then made safe for the format: "&", "<" and ">" are escaped
// (so markup-like text, and "-->", stay text) and blank lines inside a cue are collapsed (a
// blank line would end the cue). Cues that clean to nothing are skipped. Pure; any thread.
namespace WebVTTBuilder {

// A whole-programme file: "WEBVTT", a blank line, then every cue in list order.
std::string body(const std::vector<WebVTTCue>& cues);

// One HLS subtitle segment: a header mapping MPEG-TS time 0 to local time 0, then the cues in
// the order given, with times relative to `segmentStart` when `relativeToStart` (clamped at 0).
std::string segment(const std::vector<WebVTTCue>& cues, double segmentStart, bool relativeToStart);

// "HH:MM:SS.mmm"; negative and NaN print as zero, milliseconds never carry, hours unbounded.
std::string timestamp(double seconds);

// The sanitised text made safe to stand as a cue payload (escaped, no blank lines).
std::string cueText(const std::string& text);

} // namespace WebVTTBuilder

} // namespace brisen
