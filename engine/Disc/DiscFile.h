#pragma once

#include <cstdint>
#include <string>

namespace brisen {

// One plain file of an ISO 9660 directory. Its bytes lie at startSector × the reader's
// sector size, for `length` bytes.
struct DiscFile {
    std::string name;
    int64_t startSector = 0;
    int64_t length = 0;

    bool operator==(const DiscFile&) const = default;
};

} // namespace brisen
