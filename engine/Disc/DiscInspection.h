#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisen {

// What disc recognition finds in an image, stage by stage, to explain why it does or does not
// play as a disc. The verdict (`kind`) and the real recognition (`wrap...`) are independent.
struct DiscInspection {
    enum class Kind { notADisc, dvdVideo, bluRay, iso9660NoTitle, udfNoBDMV, udfNoTitle, udfParseFailed };

    static std::string toRaw(Kind kind);
    static std::optional<Kind> kindFromRaw(std::string_view raw);

    struct PlaylistSummary {
        std::string name;
        int64_t clipCount = 0;
        double durationSeconds = 0;
        bool operator==(const PlaylistSummary&) const = default;
    };

    struct TitleSummary {
        int64_t id = 0;
        double durationSeconds = 0;
        std::vector<double> chapterStartsSeconds;
        bool operator==(const TitleSummary&) const = default;
    };

    Kind kind = Kind::notADisc;
    bool iso9660Signature = false;
    bool udfAnchor = false;
    std::optional<std::string> udfParseError;
    std::vector<std::string> rootEntries; // "[D] name" or "[F] name"
    bool bdmvPresent = false;
    std::vector<std::string> playlistFiles;
    std::vector<PlaylistSummary> parsedPlaylists;
    std::vector<std::string> selectedTitleClipIDs;
    std::vector<std::string> streamFiles;
    int64_t resolvedM2TSExtentCount = 0;
    int64_t resolvedM2TSBytes = 0;
    std::vector<std::string> dvdVOBFiles;
    bool wrapRecognized = false;
    std::optional<std::string> wrapFormatHint;
    std::vector<TitleSummary> titles;
    int64_t selectedTitleIndex = 0;

    bool operator==(const DiscInspection&) const = default;
};

} // namespace brisen
