#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brisen {

// Rebuilds a complete ASS script from a track's script header and the raw event lines an ASS
// stream delivers packet by packet (FFmpeg's layout: ReadOrder, Layer, Style, Name, MarginL,
// MarginR, MarginV, Effect, Text), each with its cue's start and end: every line becomes a timed
// "Dialogue:" line, repeats are dropped, and the script lists the events in time order. For
// hosts with an ASS renderer of their own. Not safe for concurrent use.
class ASSScriptBuilder {
public:
    explicit ASSScriptBuilder(std::string_view header);

    // Adds each event line of `rawEventText` (lines end at LF or CRLF; empty lines and lines
    // not in the event layout are skipped, as are lines already added with the same times).
    // True when at least one line was added.
    bool add(std::string_view rawEventText, double start, double end);
    std::size_t eventCount() const { return events_.size(); }
    // The header, an [Events] block when the header has none, and the events sorted by start
    // (equal starts in the order added), joined by line feeds, no trailing line feed.
    std::string script() const;
    // Forgets all events and keys; the header stays.
    void reset();
    const std::string& header() const { return header_; }

    // Seconds to an ASS time "H:MM:SS.cc", rounded to the nearest centisecond (halves away
    // from zero); negative times print as zero.
    static std::string timestamp(double seconds);

private:
    struct Event {
        double start;
        int64_t seq;
        std::string line;
    };
    bool addLine(std::string_view line, double start, double end);

    std::string header_;
    std::vector<Event> events_;
    std::unordered_set<std::string> seen_;
};

// The shortest decimal text that reads back to the same double.
std::string shortestDecimal(double value);

} // namespace brisen
