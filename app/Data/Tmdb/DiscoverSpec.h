#pragma once
// DiscoverSpec: one query of the catalogue's discover search, as the home rails and the
// browse screen describe it. Builders give all fourteen fields; an unwanted filter is an empty
// list or nothing. Compared and hashed field by field.
#include "app/Domain/ContentType.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vezl {

class ValueHasher;

struct DiscoverSpec {
    enum class GenreMode {
        all, // every listed genre must match (joined with ",")
        any, // one listed genre is enough (joined with "|")
    };

    ContentType type = ContentType::movie;
    std::vector<std::int64_t> genres; // film genre numbering
    GenreMode genreMode = GenreMode::all;
    std::optional<QString> originalLanguage;
    std::vector<std::int64_t> keywords;
    std::vector<std::int64_t> companies;
    std::vector<std::int64_t> networks;
    std::optional<std::int64_t> watchProvider;
    QString sortBy;
    std::int64_t voteFloor = 0;
    std::optional<std::int64_t> voteCeiling;
    std::optional<double> ratingFloor;
    std::optional<QString> releasedFrom; // "yyyy-MM-dd"
    std::optional<QString> releasedTo;   // "yyyy-MM-dd"

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const DiscoverSpec& a, const DiscoverSpec& b);
};

// The local calendar date `daysFromNow` days from now (negative: in the past), as
// "yyyy-MM-dd" with ASCII digits and a Gregorian year whatever the user's locale. Never fails.
QString tmdbIsoDate(int daysFromNow);
// The same from a given instant (its own time zone), for callers with their own clock.
QString tmdbIsoDate(int daysFromNow, const QDateTime& now);

} // namespace vezl

template <>
struct std::hash<vezl::DiscoverSpec> {
    std::size_t operator()(const vezl::DiscoverSpec& value) const noexcept;
};
