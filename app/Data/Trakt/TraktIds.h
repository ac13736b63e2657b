#pragma once
// TraktIds: the identifiers of a film, series or episode on the wire, both directions.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace vezl {

class TraktJsonReader;

struct TraktIds {
    std::optional<std::int64_t> trakt;
    std::optional<QString> slug;
    std::optional<QString> imdb;
    std::optional<std::int64_t> tmdb;

    bool operator==(const TraktIds&) const = default;

    static TraktIds decode(const TraktJsonReader& in);
    nlohmann::json encode() const;
};

} // namespace vezl
