#pragma once

#include "engine/IO/IOReader.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace brisen {

// Presents byte ranges of a source reader, in order, as one contiguous stream: a disc
// title's files read back to back. The base reader is kept alive but not closed here; its
// owner closes it.
class ConcatIOReader final : public IOReader {
public:
    struct Extent {
        int64_t offset = 0; // bytes into the source
        int64_t length = 0;
        bool operator==(const Extent&) const = default;
    };

    ConcatIOReader(std::shared_ptr<IOReader> base, std::vector<Extent> extents);

    int32_t read(uint8_t* buffer, int32_t size) override;
    int64_t seek(int64_t offset, int32_t whence) override;
    void close() override { }
    // Forwarded without the lock so a read blocked in the base can be woken.
    void cancel() override;
    std::shared_ptr<IOReader> makeIndependentReader() override;

    int64_t totalLength() const { return totalLength_; }
    // The bytes `extents` cover; a negative length counts as empty, as the reader treats it.
    static int64_t totalLength(const std::vector<Extent>& extents);
    const std::vector<Extent>& extents() const { return extents_; }

private:
    const std::shared_ptr<IOReader> base_;
    const std::vector<Extent> extents_;
    const int64_t totalLength_;
    std::mutex lock_;
    int64_t position_ = 0; // guarded by lock_
};

} // namespace brisen
