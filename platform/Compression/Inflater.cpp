/*
 * Decodes a whole DEFLATE or gzip stream in one call through zlib, growing one output string until
 * the stream ends, the input runs out, or the limit is passed. The z_stream lives in a unique_ptr
 * whose deleter calls inflateEnd, so every early return releases zlib's state.
 */
#include "platform/Compression/Inflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace plat {

namespace {

struct ZStreamDeleter {
    void operator()(z_stream* stream) const
    {
        inflateEnd(stream);
        delete stream;
    }
};
using ZStream = std::unique_ptr<z_stream, ZStreamDeleter>;

ZStream openStream(Inflater::Format format)
{
    auto* stream = new z_stream{};
    // Negative window bits select raw DEFLATE with no wrapper; adding 16 makes zlib expect and
    // check a gzip wrapper.
    const int windowBits = format == Inflater::Format::rawDeflate ? -MAX_WBITS : 16 + MAX_WBITS;
    if (inflateInit2(stream, windowBits) != Z_OK) {
        delete stream;
        return nullptr;
    }
    return ZStream(stream);
}

constexpr std::size_t initialChunk = 64 * 1024;

Inflater::Result failure(Inflater::Status status, std::size_t decoded = 0)
{
    Inflater::Result result;
    result.status = status;
    result.decoded = decoded;
    return result;
}

} // namespace

Inflater::Result Inflater::inflate(std::span<const std::uint8_t> input, Format format, std::size_t maxOutput)
{
    if (input.empty()) return failure(Status::emptyInput);
    ZStream stream = openStream(format);
    // An init failure is reported as corrupt, since there is no separate status for it.
    if (!stream) return failure(Status::corrupt);

    // One byte past the limit tells an output of exactly maxOutput bytes from a longer one.
    const std::size_t capacity = maxOutput == SIZE_MAX ? SIZE_MAX : maxOutput + 1;
    std::string out;
    // Starts at four times the input or 64 KiB, whichever is larger, but never over capacity: 100
    // KiB of input starts at 400 KiB.
    out.resize(std::min(capacity, std::max(initialChunk, input.size() * 4)));
    std::size_t produced = 0;
    std::size_t consumed = 0;

    for (;;) {
        if (produced == out.size()) {
            if (out.size() == capacity) return failure(Status::outputLimitExceeded, produced);
            // Doubles until one more doubling would pass capacity, then jumps straight to it,
            // which also keeps the size from overflowing near SIZE_MAX.
            out.resize(out.size() > capacity / 2 ? capacity : out.size() * 2);
        }
        // zlib's avail fields are uInt, so each call gets at most UINT_MAX bytes each way, and
        // later turns feed the rest.
        const std::size_t inChunk = std::min<std::size_t>(input.size() - consumed, UINT_MAX);
        const std::size_t outChunk = std::min<std::size_t>(out.size() - produced, UINT_MAX);
        stream->next_in = const_cast<Bytef*>(input.data() + consumed);
        stream->avail_in = static_cast<uInt>(inChunk);
        stream->next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream->avail_out = static_cast<uInt>(outChunk);

        const int rc = ::inflate(stream.get(), Z_NO_FLUSH);
        consumed += inChunk - stream->avail_in;
        produced += outChunk - stream->avail_out;

        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) return failure(Status::corrupt, produced);
        // Z_BUF_ERROR with nothing consumed and nothing produced while output room remained means
        // zlib needs input it cannot get.
        const bool stalled = rc == Z_BUF_ERROR && stream->avail_in == inChunk && stream->avail_out == outChunk;
        if (stalled && stream->avail_out > 0) return failure(Status::truncated, produced);
        // Still hungry with room left and nothing more to give: the stream was cut off.
        if (consumed == input.size() && stream->avail_out > 0) return failure(Status::truncated, produced);
    }

    // Because capacity has one extra byte, a stream that ends at exactly maxOutput + 1 bytes gets
    // here and is rejected now.
    if (produced > maxOutput) return failure(Status::outputLimitExceeded, produced);
    out.resize(produced);
    Result result;
    result.status = Status::ok;
    result.bytes = std::move(out);
    result.inputUsed = consumed;
    result.decoded = produced;
    return result;
}

const char* Inflater::toString(Status status)
{
    switch (status) {
    case Status::ok: return "ok";
    case Status::emptyInput: return "empty input";
    case Status::corrupt: return "corrupt DEFLATE data";
    case Status::truncated: return "DEFLATE stream cut off before its final block";
    case Status::outputLimitExceeded: return "decoded size over the limit";
    }
    return "unknown";
}

} // namespace plat
