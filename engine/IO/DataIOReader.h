#pragma once

#include "engine/IO/IOReader.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace brisen {

// Reads bytes held in memory. The bytes never change, so the size query takes no lock and
// the reader can be rewound and read again after close().
class DataIOReader final : public IOReader {
public:
    explicit DataIOReader(std::vector<uint8_t> data);

    int32_t read(uint8_t* buffer, int32_t size) override;
    int64_t seek(int64_t offset, int32_t whence) override;
    void close() override { }

    const std::vector<uint8_t>& data() const { return data_; }

private:
    const std::vector<uint8_t> data_;
    size_t position_ = 0;
    std::mutex lock_;
};

} // namespace brisen
