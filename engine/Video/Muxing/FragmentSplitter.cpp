/*
 * Follows top-level ISO BMFF boxes through a byte stream however it is sliced. feed() is a state
 * machine held in phase_. It gathers each box header in pendingHeaderBytes_ (8 bytes, or 16 with a
 * 64-bit size), then startBox picks the next phase by box type. Header boxes accumulate in
 * headerBuffer_ until the moov completes; fragment boxes are forwarded with their header; other
 * boxes are skipped. A header split across slices stays pending between feed() calls.
 */
#include "engine/Video/Muxing/FragmentSplitter.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace brisen {

namespace {

// A box whose size field is 0 runs to the end of the stream, so its body never counts down to
// zero.
constexpr int64_t kToEndOfStream = std::numeric_limits<int64_t>::max();

std::string boxTypeOf(const uint8_t* p)
{
    for (int i = 0; i < 4; ++i)
        if (p[i] > 0x7F) return "????";
    return std::string(reinterpret_cast<const char*>(p), 4);
}

bool isHeaderBox(const std::string& t) { return t == "ftyp" || t == "moov"; }
bool isFragmentBox(const std::string& t) { return t == "moof" || t == "mdat" || t == "styp" || t == "sidx"; }

} // namespace

FragmentSplitter::FragmentSplitter(HeaderHandler onHeaderComplete, FragmentHandler onFragmentBytes)
    : onHeaderComplete_(std::move(onHeaderComplete))
    , onFragmentBytes_(std::move(onFragmentBytes))
{
    pendingHeaderBytes_.reserve(16);
}

void FragmentSplitter::feed(const uint8_t* bytes, long count)
{
    // A null pointer or a non-positive count is ignored.
    if (count <= 0 || !bytes) return;
    const auto n = size_t(count);
    size_t offset = 0;
    // A body of 0 bytes completes at the start of the next turn, so the loop also runs once
    // more at the end of the slice while a body is pending with nothing left.
    while (offset < n ||
           std::visit(
               [](const auto& p) {
                   // Only the three Inside phases carry bytesRemaining; the two awaiting phases
                   // answer false.
                   if constexpr (requires { p.bytesRemaining; })
                       return p.bytesRemaining == 0;
                   else
                       return false;
               },
               phase_)) {
        const size_t available = n - offset;
        if (auto* h = std::get_if<InsideHeaderBox>(&phase_)) {
            // Takes no more than the box still needs; e.g. 100 bytes left in the slice and 30 in
            // the box take 30, and the other 70 start the next box header.
            const auto take = size_t(std::min<int64_t>(int64_t(available), h->bytesRemaining));
            headerBuffer_.insert(headerBuffer_.end(), bytes + offset, bytes + offset + take);
            offset += take;
            h->bytesRemaining -= int64_t(take);
            if (h->bytesRemaining == 0) {
                // The type is read before phase_ is reassigned, because the assignment destroys
                // the InsideHeaderBox that h points to.
                const bool moov = h->boxType == "moov";
                phase_ = AwaitingBoxHeader{};
                // A finished ftyp only returns to awaiting; the buffer is handed over and emptied
                // only when a moov completes.
                if (moov) onHeaderComplete_(std::exchange(headerBuffer_, {}));
            }
        } else if (auto* f = std::get_if<InsideFragmentBox>(&phase_)) {
            const auto take = size_t(std::min<int64_t>(int64_t(available), f->bytesRemaining));
            f->bytesRemaining -= int64_t(take);
            // The phase is reset before the callback, so the box has finished even if the callback
            // feeds back in; a 0-byte body still produces one call with count 0.
            const bool done = f->bytesRemaining == 0;
            if (done) phase_ = AwaitingBoxHeader{};
            onFragmentBytes_(bytes + offset, take);
            offset += take;
        } else if (auto* d = std::get_if<InsideDiscardBox>(&phase_)) {
            const auto take = size_t(std::min<int64_t>(int64_t(available), d->bytesRemaining));
            offset += take;
            d->bytesRemaining -= int64_t(take);
            if (d->bytesRemaining == 0) phase_ = AwaitingBoxHeader{};
        } else if (std::holds_alternative<AwaitingBoxHeader>(phase_)) {
            offset = consumeBoxHeader(bytes, offset, n);
        } else {
            // The type is copied because consumeLargeSize may replace phase_, which would destroy
            // the string.
            const std::string type = std::get<AwaitingLargeSize>(phase_).boxType;
            offset = consumeLargeSize(type, bytes, offset, n);
        }
    }
}

size_t FragmentSplitter::fillPending(size_t want, const uint8_t* bytes, size_t offset, size_t count)
{
    // Takes only the bytes still missing up to `want`, capped by the slice; e.g. want 8, 5 pending
    // and 10 left takes 3.
    const size_t take = std::min(want - std::min(want, pendingHeaderBytes_.size()), count - offset);
    pendingHeaderBytes_.insert(pendingHeaderBytes_.end(), bytes + offset, bytes + offset + take);
    return offset + take;
}

size_t FragmentSplitter::consumeBoxHeader(const uint8_t* bytes, size_t offset, size_t count)
{
    offset = fillPending(8, bytes, offset, count);
    // A short header stays pending, and the next feed() continues filling it.
    if (pendingHeaderBytes_.size() < 8) return offset;
    const uint8_t* h = pendingHeaderBytes_.data();
    const uint32_t size32 = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
    const std::string type = boxTypeOf(h + 4);
    // A size field of 1 means a 64-bit size follows in the next 8 bytes.
    if (size32 == 1) {
        phase_ = AwaitingLargeSize{type};
        return offset; // the 8 bytes stay pending; the 64-bit size follows
    }
    // Empties the pending buffer for the next header; reserve restores its capacity after the
    // exchange.
    const std::vector<uint8_t> header = std::exchange(pendingHeaderBytes_, {});
    pendingHeaderBytes_.reserve(16);
    // Size 0 runs to the end of the stream; sizes below 8 are clamped to 8, giving an empty body;
    // e.g. 24 gives a 16-byte body.
    const int64_t body = size32 == 0 ? kToEndOfStream : int64_t(std::max<uint32_t>(size32, 8)) - 8;
    startBox(type, header.data(), header.size(), body);
    return offset;
}

size_t FragmentSplitter::consumeLargeSize(const std::string& type, const uint8_t* bytes, size_t offset, size_t count)
{
    offset = fillPending(16, bytes, offset, count);
    if (pendingHeaderBytes_.size() < 16) return offset;
    uint64_t size = 0;
    for (int i = 8; i < 16; ++i) size = size << 8 | pendingHeaderBytes_[size_t(i)];
    // Sizes beyond the int64 range are treated as running to the end of the stream.
    const int64_t signedSize = size > uint64_t(kToEndOfStream) ? kToEndOfStream : int64_t(size);
    const std::vector<uint8_t> header = std::exchange(pendingHeaderBytes_, {});
    pendingHeaderBytes_.reserve(16);
    // The 64-bit size counts the 16 header bytes, so 40 gives a 24-byte body, and 16 or less gives
    // none.
    startBox(type, header.data(), header.size(), signedSize <= 16 ? 0 : signedSize - 16);
    return offset;
}

void FragmentSplitter::startBox(const std::string& type, const uint8_t* headerBytes, size_t headerSize,
                                int64_t bodySize)
{
    if (isHeaderBox(type)) {
        headerBuffer_.insert(headerBuffer_.end(), headerBytes, headerBytes + headerSize);
        phase_ = InsideHeaderBox{type, bodySize};
    } else if (isFragmentBox(type)) {
        // The header is forwarded before the body, so the receiver gets the box whole.
        onFragmentBytes_(headerBytes, headerSize);
        phase_ = InsideFragmentBox{type, bodySize};
    } else {
        phase_ = InsideDiscardBox{type, bodySize};
    }
}

} // namespace brisen
