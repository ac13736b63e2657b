/*
 * Inflates compressed subtitle payloads with zlib in raw DEFLATE mode. The zlib and gzip entry
 * points strip their own headers and trailers by hand, then pass the DEFLATE range to
 * inflateDeflateStream. That method retries inflateInto with a doubling buffer until the whole
 * stream fits or the cap is passed. Each attempt starts a fresh zlib stream at the start of the
 * input, so nothing carries between tries.
 */
#include "engine/Decoder/SubtitlePayloadInflater.h"

#include <zlib.h>

#include <climits>

namespace brisen {

namespace {

struct InflateStream {
    z_stream z{};
    bool ready = false;
    // Negative window bits select raw DEFLATE with no wrapper, which is why callers skip the
    // headers themselves.
    InflateStream() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
    ~InflateStream()
    {
        if (ready) inflateEnd(&z);
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
};

enum class InflateOutcome { done, full, failed };

// One attempt into `out`; `produced` is how many bytes it wrote.
InflateOutcome inflateInto(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out, std::size_t& produced)
{
    InflateStream stream;
    if (!stream.ready) return InflateOutcome::failed;
    stream.z.next_in = const_cast<Bytef*>(data);
    stream.z.avail_in = static_cast<uInt>(size);
    stream.z.next_out = out.data();
    stream.z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&stream.z, Z_FINISH);
    produced = out.size() - stream.z.avail_out;
    // A stream that ends having written nothing counts as failed, so an empty payload gives no
    // result.
    if (rc == Z_STREAM_END) return produced > 0 ? InflateOutcome::done : InflateOutcome::failed;
    // The output space ran out before the stream ended, so the caller retries from scratch with a
    // larger buffer.
    if ((rc == Z_BUF_ERROR || rc == Z_OK) && stream.z.avail_out == 0) return InflateOutcome::full;
    // Damaged data, or input that ends before the stream does: a cut stream is a failure.
    return InflateOutcome::failed;
}

} // namespace

SubtitlePayloadInflater::SubtitlePayloadInflater(std::size_t maxBytes, std::size_t minBuffer, int growthFactor)
    : maxBytes_(maxBytes)
    , minBuffer_(minBuffer)
    , growthFactor_(growthFactor > 0 ? static_cast<std::size_t>(growthFactor) : 1)
{
}

bool SubtitlePayloadInflater::looksLikeZlib(const uint8_t* data, std::size_t size)
{
    if (!data || size < 3 || data[0] != 0x78) return false;
    return data[1] == 0x01 || data[1] == 0x5E || data[1] == 0x9C || data[1] == 0xDA;
}

std::optional<std::vector<uint8_t>> SubtitlePayloadInflater::inflateZlibBody(const uint8_t* data,
                                                                             std::size_t size) const
{
    if (!data || size < 7) return std::nullopt;
    // Drops the 2-byte header and the 4-byte trailer: a 7-byte packet leaves 1 byte of DEFLATE
    // data (7 - 6).
    return inflateDeflateStream(data + 2, static_cast<std::ptrdiff_t>(size - 6), size);
}

std::optional<std::vector<uint8_t>> SubtitlePayloadInflater::inflateGzipBlock(const uint8_t* data,
                                                                              std::size_t size) const
{
    if (!data || size < 19 || data[0] != 0x1F || data[1] != 0x8B) return std::nullopt;
    const uint8_t flags = data[3];
    std::size_t pos = 10;
    // FEXTRA is a little-endian 2-byte length at offsets 10 and 11, followed by that many bytes.
    if (flags & 0x04) {
        const std::size_t extra = data[10] | (std::size_t(data[11]) << 8);
        pos = 12 + extra;
        if (pos > size) return std::nullopt;
    }
    // FNAME, then FCOMMENT, are each zero-terminated strings, skipped in that order.
    for (const uint8_t flag : {uint8_t(0x08), uint8_t(0x10)}) {
        if (!(flags & flag)) continue;
        while (pos < size && data[pos] != 0) ++pos;
        if (pos >= size) return std::nullopt;
        ++pos;
    }
    if (flags & 0x02) {
        pos += 2;
        if (pos > size) return std::nullopt;
    }
    // Leaves room for the 8-byte CRC-32 and size trailer plus at least one DEFLATE byte.
    if (pos + 8 >= size) return std::nullopt;
    return inflateDeflateStream(data + pos, static_cast<std::ptrdiff_t>(size - 8 - pos), size);
}

std::optional<std::vector<uint8_t>>
SubtitlePayloadInflater::inflateDeflateStream(const uint8_t* data, std::ptrdiff_t size, std::size_t sizeHint) const
{
    if (!data || size <= 0 || static_cast<std::size_t>(size) > UINT_MAX) return std::nullopt;
    // The start size is hint times growth, tested by division so the product cannot overflow. For
    // example, hint 1000 with factor 4 gives 4000, raised to 4096 when minBuffer is 4096.
    std::size_t capacity = sizeHint > maxBytes_ / growthFactor_ ? maxBytes_ + 1 : sizeHint * growthFactor_;
    if (capacity < minBuffer_) capacity = minBuffer_;
    // A floor or hint beyond the cap gives up before any inflating.
    if (capacity > maxBytes_) return std::nullopt;
    for (;;) {
        std::vector<uint8_t> out(capacity);
        std::size_t produced = 0;
        switch (inflateInto(data, static_cast<std::size_t>(size), out, produced)) {
        case InflateOutcome::done: out.resize(produced); return out;
        case InflateOutcome::failed: return std::nullopt;
        case InflateOutcome::full:
            // Doubling stops before passing the cap. With a 1 MiB cap, 4096 doubles up to exactly
            // 1 MiB, and another fill at that size fails.
            if (capacity > maxBytes_ / 2) return std::nullopt;
            capacity *= 2;
            break;
        }
    }
}

} // namespace brisen
