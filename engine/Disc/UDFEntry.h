#pragma once

#include <cstdint>
#include <string>

namespace brisen {

// One entry of a UDF directory: its name and where its file entry lies.
struct UDFEntry {
    std::string name;
    bool isDir = false;
    int64_t icbBlock = 0;   // logical block of the entry's file entry
    int64_t icbPartRef = 0; // partition reference of that block

    bool operator==(const UDFEntry&) const = default;
};

} // namespace brisen
