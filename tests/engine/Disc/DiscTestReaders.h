#pragma once

#include "engine/Disc/DiscError.h"
#include "engine/IO/DataIOReader.h"
#include "engine/IO/IOReader.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace vezl::test {

// Wraps a reader and records how it is used; can be told to fail reads in a byte range.
class ProbeReader final : public brisen::IOReader {
public:
    explicit ProbeReader(std::shared_ptr<brisen::IOReader> base)
        : base_(std::move(base))
    {
    }
    static std::shared_ptr<ProbeReader> over(std::vector<uint8_t> bytes)
    {
        return std::make_shared<ProbeReader>(std::make_shared<brisen::DataIOReader>(std::move(bytes)));
    }

    int32_t read(uint8_t* buffer, int32_t size) override
    {
        ++reads;
        if (failFrom >= 0 && position_ >= failFrom && position_ < failTo) return -1;
        const int32_t n = base_->read(buffer, size);
        if (n > 0) {
            bytesRead += n;
            position_ += n;
        }
        return n;
    }
    int64_t seek(int64_t offset, int32_t whence) override
    {
        if (whence != kSeekSize) ++seeks;
        if (failSeeks) return -1;
        const int64_t r = base_->seek(offset, whence);
        if (r >= 0 && whence != kSeekSize) position_ = r;
        return r;
    }
    void close() override { base_->close(); }
    void cancel() override { ++cancels; }
    std::shared_ptr<brisen::IOReader> makeIndependentReader() override
    {
        auto other = base_->makeIndependentReader();
        return other ? std::make_shared<ProbeReader>(other) : nullptr;
    }

    int reads = 0;
    int seeks = 0;
    int cancels = 0;
    int64_t bytesRead = 0;
    int64_t failFrom = -1; // reads starting in [failFrom, failTo) fail
    int64_t failTo = -1;
    bool failSeeks = false;

private:
    std::shared_ptr<brisen::IOReader> base_;
    int64_t position_ = 0;
};

// What a reader yields from its position to its end, read `step` bytes at a time; as a
// std::string where the bytes are hashed or compared as text.
template <class Bytes = std::vector<uint8_t>>
Bytes readToEnd(brisen::IOReader& reader, int32_t step = 65536)
{
    Bytes out;
    std::vector<uint8_t> buf(static_cast<size_t>(step));
    for (int32_t n; (n = reader.read(buf.data(), step)) > 0;) out.insert(out.end(), buf.begin(), buf.begin() + n);
    return out;
}

// The DiscError `f` throws; a test failure (and a placeholder error) when it throws none.
inline brisen::DiscError errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const brisen::DiscError& e) {
        return e;
    }
    ADD_FAILURE() << "no DiscError";
    return brisen::DiscError::malformed("<none>");
}

} // namespace vezl::test
