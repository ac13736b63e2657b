#pragma once

#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/IOReader.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace vezl::fuzz {

// The disc parsers log what they make of a damaged image; a fuzz run prints none of it.
inline void silenceEngineLog()
{
    struct Silent : brisen::EngineLog::Sink {
        void write(brisen::EngineLog::Category, brisen::EngineLog::Level, const std::string&) override { }
    };
    brisen::EngineLog::setSink(std::make_shared<Silent>());
}

// Passes a parser's reads on to the image and stops the run (a crash libFuzzer reports) on a
// read larger than the parser promises ever to ask for; counts reads so a caller can bound them.
class BoundedReader final : public brisen::IOReader {
public:
    BoundedReader(std::shared_ptr<brisen::IOReader> base, int64_t largestRead)
        : base_(std::move(base))
        , largestRead_(largestRead)
    {
    }
    int32_t read(uint8_t* buffer, int32_t size) override
    {
        if (size > largestRead_) std::abort();
        ++reads;
        return base_->read(buffer, size);
    }
    int64_t seek(int64_t offset, int32_t whence) override { return base_->seek(offset, whence); }
    void close() override { base_->close(); }

    int64_t reads = 0;

private:
    std::shared_ptr<brisen::IOReader> base_;
    int64_t largestRead_;
};

} // namespace vezl::fuzz
