#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brisen {

// Where the body of an answer to a ranged request from `offset` begins, and so whether its
// bytes may be taken as the bytes at `offset`: bytes from anywhere else would silently corrupt
// what is read. Pure; shared by every reader that asks for byte ranges.
struct AnswerStart {
    enum class Kind {
        atOffset,     // a 206 whose Content-Range starts at the offset, or a 200 to a request from 0
        rangeIgnored, // a 200 to a request from elsewhere: the server ignored Range
        elsewhere,    // a 206 that starts at another byte (`first`), or names no range at all
        inconsistent, // a 206 from the offset whose range cannot be (ends before it starts or past
                      // its total) or whose length disagrees with its Content-Length
        noBody,       // any other status: the body is not the resource
    };
    Kind kind = Kind::noBody;
    int64_t first = -1; // the first byte a 206 names; -1 when it names none

    // `wholeBodyAnywhere`: a live source has no ranges to honour, so its 200 counts as starting
    // wherever it was asked.
    static AnswerStart of(long status, const std::optional<std::string>& contentRange, int64_t offset,
                          bool wholeBodyAnywhere = false, std::optional<int64_t> contentLength = std::nullopt);
    // Why an answer is not taken, for a log line ("206 starts at 100, not at offset 0").
    std::string refusal(long status, const std::optional<std::string>& contentRange, int64_t offset) const;
};

} // namespace brisen
