#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

// A container's tags. Equal over all four fields, artwork byte for byte.
struct MediaMetadata {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<std::vector<uint8_t>> artworkData;

    // Artwork alone is not enough for a now-playing display.
    bool hasDisplayMetadata() const { return title || artist || album; }

    // Builds the record from raw tag values: each text is trimmed of white space and
    // newlines, and one that is empty after trimming counts as absent; the album artist
    // stands in for a missing artist. Artwork is taken unchanged.
    static MediaMetadata from(const std::optional<std::string>& title, const std::optional<std::string>& artist,
                              const std::optional<std::string>& album, const std::optional<std::string>& albumArtist,
                              std::optional<std::vector<uint8_t>> artworkData);

    bool operator==(const MediaMetadata&) const = default;
};

} // namespace brisen
