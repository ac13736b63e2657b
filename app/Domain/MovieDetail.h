/*
 * Declares the film detail record with its members, its hashInto and operator==, and a std::hash
 * specialization, so a detail can be compared and used as a key in unordered containers.
 */
#pragma once
// MovieDetail: what a film's detail page shows.
#include "app/Domain/CastMember.h"
#include "app/Domain/Genre.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vezl {

// Only declared here, because hashInto takes the hasher by reference and needs no full type.
class ValueHasher;

// A plain aggregate. Any member whose optional is empty was not given for the film.
struct MovieDetail {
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
    std::optional<std::int64_t> runtime; // minutes
    std::optional<std::int64_t> releaseYear;
    std::optional<QString> releaseDate;
    std::optional<double> rating;
    std::vector<Genre> genres;
    std::vector<CastMember> cast; // at most 12, billing order

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const MovieDetail& a, const MovieDetail& b);
};

} // namespace vezl

// Lets MovieDetail serve with the default hasher in std::unordered_set and similar containers.
template <>
struct std::hash<vezl::MovieDetail> {
    std::size_t operator()(const vezl::MovieDetail& value) const noexcept;
};
