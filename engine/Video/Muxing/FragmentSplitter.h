#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace brisen {

// Follows the top-level ISO BMFF box structure of a muxer's output across arbitrary slices,
// without buffering media data: `ftyp` and `moov` are gathered into one init segment, handed
// over when the `moov` is complete; `moof`, `mdat`, `styp` and `sidx` go straight through; every
// other top-level box is dropped. Callbacks run synchronously inside feed(). One thread at a time.
class FragmentSplitter final {
public:
    using HeaderHandler = std::function<void(std::vector<uint8_t> initBytes)>;
    using FragmentHandler = std::function<void(const uint8_t* bytes, size_t count)>;

    FragmentSplitter(HeaderHandler onHeaderComplete, FragmentHandler onFragmentBytes);

    // Consumes one slice; a count of 0 or less does nothing.
    void feed(const uint8_t* bytes, long count);

private:
    struct AwaitingBoxHeader { };
    struct AwaitingLargeSize {
        std::string boxType;
    };
    struct InsideHeaderBox {
        std::string boxType;
        int64_t bytesRemaining;
    };
    struct InsideFragmentBox {
        std::string boxType;
        int64_t bytesRemaining;
    };
    struct InsideDiscardBox {
        std::string boxType;
        int64_t bytesRemaining;
    };
    using Phase =
        std::variant<AwaitingLargeSize, InsideHeaderBox, InsideFragmentBox, InsideDiscardBox, AwaitingBoxHeader>;

    size_t consumeBoxHeader(const uint8_t* bytes, size_t offset, size_t count);
    size_t consumeLargeSize(const std::string& type, const uint8_t* bytes, size_t offset, size_t count);
    void startBox(const std::string& type, const uint8_t* headerBytes, size_t headerSize, int64_t bodySize);
    size_t fillPending(size_t want, const uint8_t* bytes, size_t offset, size_t count);

    HeaderHandler onHeaderComplete_;
    FragmentHandler onFragmentBytes_;
    Phase phase_ = AwaitingBoxHeader{};
    std::vector<uint8_t> pendingHeaderBytes_;
    std::vector<uint8_t> headerBuffer_;
};

} // namespace brisen
