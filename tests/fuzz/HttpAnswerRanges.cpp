// The HTTP readers' reading of a ranged answer's head: a Content-Range value and the offset,
// status and Content-Length it comes with. The first 16 bytes are the offset (8), the status (2,
// modulo 600), a Content-Length (4; 0xFFFFFFFF = none) and two spare bytes; the rest is the
// header value. An answer is taken as the bytes at the offset only when its range is
// consistent: it starts there, ends at or after it and inside its total, and its length agrees.
#include "engine/IO/HTTP/AnswerStart.h"
#include "engine/IO/HTTP/ContentRange.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 16) return 0;
    int64_t offset = 0;
    uint16_t status = 0;
    uint32_t length = 0;
    std::memcpy(&offset, data, 8);
    std::memcpy(&status, data + 8, 2);
    std::memcpy(&length, data + 10, 4);
    const std::string value(reinterpret_cast<const char*>(data) + 16, size - 16);
    const auto contentLength = length == 0xFFFFFFFFu ? std::nullopt : std::optional<int64_t>(length);

    const auto range = brisen::parseContentRange(value);
    const auto first = brisen::parseContentRangeFirst(value);
    const auto total = brisen::parseContentRangeTotal(value);
    if (range && (!first || range->first != *first || range->first < 0)) std::abort();
    if (range && range->total && range->total != total) std::abort();

    const auto start = brisen::AnswerStart::of(status % 600, value, offset, (data[14] & 1) != 0, contentLength);
    if (start.kind == brisen::AnswerStart::Kind::atOffset && status % 600 == 206) {
        if (!range || range->first != offset || range->last < range->first) std::abort();
        if (range->total && range->last >= *range->total) std::abort();
        if (contentLength && *contentLength - 1 != range->last - range->first) std::abort();
    }
    (void)start.refusal(status % 600, value, offset);
    return 0;
}
