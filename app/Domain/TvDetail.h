#pragma once
// TvDetail: what a series' detail page shows.
#include "app/Domain/CastMember.h"
#include "app/Domain/Genre.h"
#include "app/Domain/SeasonSummary.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vezl {

class ValueHasher;

struct TvDetail {
    std::int64_t tmdbId = 0;
    std::optional<QString> imdbId;
    QString title;
    std::optional<QString> originalTitle;
    std::optional<QString> originalLanguage;
    std::optional<QString> overview;
    std::optional<QString> tagline; // never empty when present
    std::optional<QString> posterUrl;
    std::optional<QString> backdropUrl;
    std::optional<QString> logoUrl;
    std::optional<std::int64_t> episodeRuntime; // minutes
    std::optional<std::int64_t> firstAirYear;
    std::optional<QString> firstAirDate;
    std::optional<double> rating;
    std::vector<Genre> genres;
    std::vector<SeasonSummary> seasons; // regular seasons (1 and above), document order
    std::vector<CastMember> cast;       // at most 12, billing order

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const TvDetail& a, const TvDetail& b);
};

} // namespace vezl

template <>
struct std::hash<vezl::TvDetail> {
    std::size_t operator()(const vezl::TvDetail& value) const noexcept;
};
