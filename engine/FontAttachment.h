#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace brisen {

// A font carried as an attachment stream of the container, for subtitle rendering.
struct FontAttachment {
    std::string filename;
    std::string mimeType;
    std::vector<uint8_t> data;

    // Attachment classification, compared with lower-cased values.
    static const std::set<std::string>& fontMIMEs();
    // File-name extensions without the dot.
    static const std::set<std::string>& fontExtensions();

    bool operator==(const FontAttachment&) const = default;
};

} // namespace brisen
