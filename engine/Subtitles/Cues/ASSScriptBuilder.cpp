/*
 * Turns the raw ASS event lines an ASS stream delivers into timed "Dialogue:" lines and joins them
 * under a stored header into one script. add splits incoming text into lines. addLine checks each
 * line's layout and drops duplicates through a set of text keys, then stores the rebuilt line with
 * its start time and an insertion number. script sorts a copy of the stored events by start and
 * appends them after the header. reset empties both the events and the duplicate keys together, so
 * a line seen before a reset can be added again.
 */
#include "engine/Subtitles/Cues/ASSScriptBuilder.h"

#include "engine/Subtitles/Cues/SubtitleRectText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace brisen {

// std::to_chars with no precision argument writes the shortest form that parses back to the same
// double, and 64 bytes holds any double. Equal keys in addLine therefore mean bit-for-bit equal
// times.
std::string shortestDecimal(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

ASSScriptBuilder::ASSScriptBuilder(std::string_view header)
{
    header_.reserve(header.size());
    // NUL bytes are dropped so the header never carries an embedded terminator into the script.
    for (const char c : header)
        if (c != '\0') header_ += c;
}

bool ASSScriptBuilder::add(std::string_view rawEventText, double start, double end)
{
    bool added = false;
    std::size_t from = 0;
    // `<=` also visits the text after the last LF. For "a\nb" the lines are "a" (from 0) and "b"
    // (from 2), and the loop stops at from 4. A trailing LF or empty input yields one empty piece,
    // which is skipped.
    while (from <= rawEventText.size()) {
        auto to = rawEventText.find('\n', from);
        if (to == std::string_view::npos) to = rawEventText.size();
        auto line = rawEventText.substr(from, to - from);
        // A CRLF ends the line like a LF; the CR is not part of it.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && addLine(line, start, end)) added = true;
        from = to + 1;
    }
    return added;
}

bool ASSScriptBuilder::addLine(std::string_view line, double start, double end)
{
    std::string_view fields[9];
    if (!splitASSEventFields(line, fields)) return false;
    // Both times take part in the key, so the same line delivered again with other times is kept
    // as a separate event.
    auto key = shortestDecimal(start) + "|" + shortestDecimal(end) + "|" + std::string(line);
    if (!seen_.insert(std::move(key)).second) return false;
    // Field 0 (ReadOrder) is left out. Layer comes first, and the two timestamps go where the
    // script's Format line expects Start and End.
    std::string dialogue = "Dialogue: " + std::string(fields[1]) + "," + timestamp(start) + "," + timestamp(end);
    for (int k = 2; k < 9; ++k) {
        dialogue += ',';
        // Field 8 is the Text field, and it keeps any commas of its own because the split stopped
        // at eight commas.
        dialogue += fields[k];
    }
    events_.push_back({start, static_cast<int64_t>(events_.size()), std::move(dialogue)});
    return true;
}

std::string ASSScriptBuilder::script() const
{
    std::string out = header_;
    if (header_.find("[Events]") == std::string::npos)
        out += "\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text";
    auto sorted = events_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) { return a.start < b.start; });
    for (const auto& event : sorted) {
        out += '\n';
        out += event.line;
    }
    return out;
}

void ASSScriptBuilder::reset()
{
    events_.clear();
    seen_.clear();
}

std::string ASSScriptBuilder::timestamp(double seconds)
{
    // NaN prints as zero; an absurd time is capped so the conversion stays defined.
    const double clamped = seconds > 0 ? std::min(seconds, 1e12) : 0;
    // Example: 3725.456 s rounds to 372546 cs, which gives 1 hour, 2 minutes (12546 / 6000), 5
    // seconds and 46 cs, printed as "1:02:05.46". The 1e12 cap keeps cs below 1e14, well inside
    // long long.
    const auto cs = static_cast<long long>(std::round(clamped * 100));
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld.%02lld", cs / 360000, (cs % 360000) / 6000,
                  (cs % 6000) / 100, cs % 100);
    return buffer;
}

} // namespace brisen
