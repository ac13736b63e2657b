/*
 * Turns cue lists into WebVTT text. Each cue's text is sanitised, escaped and stripped of blank
 * lines by cueText, and cues left empty are skipped. appendCue then writes a timing line built
 * from timestamp, the payload and a closing blank line. body and segment differ only in their
 * header and in how they clamp cue times.
 */
#include "engine/Subtitles/WebVTTBuilder.h"

#include "engine/Subtitles/MovTextSampleBuilder.h"
#include "engine/Subtitles/Cues/UnicodeTrim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brisen::WebVTTBuilder {

namespace {

std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Characters are replaced one at a time, so an input "&lt;" becomes "&amp;lt;" and still shows
    // literally.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string withoutBlankLines(const std::string& text)
{
    std::string out;
    std::size_t start = 0;
    // The <= test also examines the text after the last newline; start = end + 1 then passes size
    // and ends the loop. For example, "a\r\n \nb" becomes "a\nb".
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!trimUnicodeWhitespace(line).empty()) {
            if (!out.empty()) out += '\n';
            out += line;
        }
        start = end + 1;
    }
    return out;
}

void appendCue(std::string& out, double start, double end, const std::string& text)
{
    out += timestamp(start);
    out += " --> ";
    out += timestamp(end);
    out += '\n';
    out += text;
    out += "\n\n";
}

} // namespace

std::string timestamp(double seconds)
{
    // NaN compares false and prints as zero; an absurd time is capped so the conversion stays defined.
    const double s = seconds >= 0 ? std::min(seconds, 1e12) : 0;
    const auto whole = static_cast<long long>(s);
    // Rounds to the nearest millisecond but caps at 999 instead of carrying: 1.9996 prints
    // 00:00:01.999, not a seconds field left at 1 with 1000 milliseconds.
    const auto ms = std::min(static_cast<long long>((s - static_cast<double>(whole)) * 1000 + 0.5), 999LL);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld.%03lld", whole / 3600, (whole % 3600) / 60, whole % 60,
                  ms);
    return buffer;
}

std::string cueText(const std::string& text)
{
    return withoutBlankLines(escaped(MovTextSampleBuilder::sanitize(text)));
}

std::string body(const std::vector<WebVTTCue>& cues)
{
    std::string out = "WEBVTT\n\n";
    for (const auto& cue : cues) {
        const auto text = cueText(cue.text);
        if (text.empty()) continue;
        // An end before the start, or a NaN end, is written as the start.
        appendCue(out, cue.start, std::max(cue.start, cue.end), text);
    }
    return out;
}

std::string segment(const std::vector<WebVTTCue>& cues, double segmentStart, bool relativeToStart)
{
    std::string out = "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:0,LOCAL:00:00:00.000\n\n";
    const double base = relativeToStart ? segmentStart : 0;
    for (const auto& cue : cues) {
        const auto text = cueText(cue.text);
        if (text.empty()) continue;
        double s = cue.start - base;
        // A negative or NaN start becomes 0 and an end below the start becomes the start; relative
        // to a segment at 10, a cue from 8 to 12 is written as 0 to 2.
        if (!(s >= 0)) s = 0;
        double e = cue.end - base;
        if (!(e >= s)) e = s;
        appendCue(out, s, e, text);
    }
    return out;
}

} // namespace brisen::WebVTTBuilder
