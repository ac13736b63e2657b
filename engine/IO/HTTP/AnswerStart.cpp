/*
 * Classifies an answer to a ranged request by its status and Content-Range, and turns a refusal
 * into a log line; the header parsing itself is left to the ContentRange functions.
 */
#include "engine/IO/HTTP/AnswerStart.h"

#include "engine/IO/HTTP/ContentRange.h"

namespace brisen {

AnswerStart AnswerStart::of(long status, const std::optional<std::string>& contentRange, int64_t offset,
                            bool wholeBodyAnywhere, std::optional<int64_t> contentLength)
{
    // A 200 carries the resource from byte 0, so it fits only a request from 0 or a source flagged
    // wholeBodyAnywhere.
    if (status == 200) return {offset == 0 || wholeBodyAnywhere ? Kind::atOffset : Kind::rangeIgnored};
    if (status != 206) return {Kind::noBody};
    const auto first = contentRange ? parseContentRangeFirst(*contentRange) : std::nullopt;
    if (!first) return {Kind::elsewhere};
    if (*first != offset) return {Kind::elsewhere, *first};
    // Bytes framed by one length and placed by another would land partly in the wrong place.
    const auto range = parseContentRange(*contentRange);
    // Example: 'bytes 100-199/1000' frames 100 bytes, so a Content-Length of 100 passes and one of
    // 50 is inconsistent. A total of 150 also fails, since byte 199 lies past it.
    if (!range || range->last < range->first || (range->total && range->last >= *range->total) ||
        (contentLength && *contentLength - 1 != range->last - range->first))
        return {Kind::inconsistent, *first};
    return {Kind::atOffset, *first};
}

std::string AnswerStart::refusal(long status, const std::optional<std::string>& contentRange, int64_t offset) const
{
    const std::string at = std::to_string(offset);
    switch (kind) {
    case Kind::atOffset: return {};
    case Kind::rangeIgnored: return "server ignored Range (200 for offset " + at + ")";
    case Kind::elsewhere:
        return first < 0 ? "206 names no range, not the one from offset " + at
                         : "206 starts at " + std::to_string(first) + ", not at offset " + at;
    case Kind::inconsistent: {
        std::string range;
        // At most 80 characters of the header reach the log, with anything outside printable ASCII
        // shown as '?'.
        for (const char c : contentRange.value_or("").substr(0, 80)) range += (c >= 0x20 && c < 0x7F) ? c : '?';
        return "206 range '" + range + "' does not frame its body (Content-Length disagrees or the range cannot be)";
    }
    case Kind::noBody: return "HTTP " + std::to_string(status) + " at offset " + at;
    }
    return {};
}

} // namespace brisen
