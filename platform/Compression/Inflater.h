#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace plat {

// Inflation of DEFLATE data held wholly in memory, over zlib. The output is bounded by a limit
// the caller gives, so a small hostile input cannot make it allocate more than that (plus one
// byte used to notice an overrun). The output buffer grows with what is decoded instead of being
// allocated at the limit up front.
class Inflater {
public:
    Inflater() = delete;

    enum class Format {
        rawDeflate, // RFC 1951 without any wrapper
        gzip,       // one RFC 1952 member; zlib checks its header, CRC-32 and length
    };

    enum class Status {
        ok,
        emptyInput,
        corrupt,             // the decoder rejected the data
        truncated,           // the input ended before the stream's final block
        outputLimitExceeded, // the stream decodes to more than the limit
    };

    struct Result {
        Status status = Status::corrupt;
        std::string bytes;         // the decoded bytes; empty unless status is ok
        std::size_t inputUsed = 0; // input bytes up to the end of the stream (trailing bytes are not read)
        std::size_t decoded = 0;   // bytes the decoder produced, also when it then failed

        bool ok() const { return status == Status::ok; }
    };

    // Decodes one stream from the start of `input`. Bytes after the end of the stream are ignored.
    static Result inflate(std::span<const std::uint8_t> input, Format format, std::size_t maxOutput);

    static const char* toString(Status status);
};

} // namespace plat
