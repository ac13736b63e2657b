#pragma once

#include "engine/TrackInfo.h"

#include <map>
#include <optional>
#include <string>

namespace brisen {

// A subtitle file the host hands to the engine by URL (local file or HTTP(S)) rather than
// one the media carries. Equal over all eight fields.
struct ExternalSubtitleTrack {
    ExternalSubtitleTrack(std::string url, std::optional<std::string> name = std::nullopt,
                          std::optional<std::string> language = std::nullopt, bool isForced = false,
                          bool isHearingImpaired = false, bool isDefault = false,
                          std::optional<std::map<std::string, std::string>> httpHeaders = std::nullopt,
                          std::optional<std::string> formatHint = std::nullopt)
        : url(std::move(url))
        , name(std::move(name))
        , language(std::move(language))
        , isForced(isForced)
        , isHearingImpaired(isHearingImpaired)
        , isDefault(isDefault)
        , httpHeaders(std::move(httpHeaders))
        , formatHint(std::move(formatHint))
    {
    }

    std::string url;
    std::optional<std::string> name;
    std::optional<std::string> language;
    bool isForced = false;
    bool isHearingImpaired = false;
    bool isDefault = false;
    // Headers for fetching the file; absent means the load's headers apply.
    std::optional<std::map<std::string, std::string>> httpHeaders;
    // The file's format when the URL's extension does not tell it.
    std::optional<std::string> formatHint;

    // FFmpeg-style codec name of a sidecar: "subrip", "ass" or "webvtt". A present hint
    // (even an empty one) wins over the URL's path extension; anything unknown is "subrip".
    static std::string codecName(const std::string& url, const std::optional<std::string>& formatHint);

    // The track as listed among the subtitle tracks. Without a name, the language's display
    // name in the current locale stands in, else "External " and `fallbackNumber`.
    TrackInfo makeTrackInfo(int id, int fallbackNumber) const;

    bool operator==(const ExternalSubtitleTrack&) const = default;
};

} // namespace brisen
