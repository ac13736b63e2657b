#pragma once

#include "engine/IO/IOReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vezl::test {

struct SeekCase {
    int64_t start;
    int64_t offset;
    int32_t whence;
    int64_t result;
    int64_t positionAfter;
};

// Runs each case on a fresh reader: seek to `start`, then the case's seek, then ask where the
// reader stands.
inline void expectSeeks(const std::function<std::shared_ptr<brisen::IOReader>()>& fresh,
                        const std::vector<SeekCase>& table)
{
    using brisen::IOReader;
    for (const auto& c : table) {
        const auto r = fresh();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->seek(c.start, IOReader::kSeekSet), c.start);
        EXPECT_EQ(r->seek(c.offset, c.whence), c.result) << c.start << " " << c.offset << " " << c.whence;
        EXPECT_EQ(r->seek(0, IOReader::kSeekCur), c.positionAfter) << c.start << " " << c.offset << " " << c.whence;
    }
}

} // namespace vezl::test
