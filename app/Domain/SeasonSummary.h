#pragma once
// SeasonSummary: one regular season of a series as its detail page lists it.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vezl {

class ValueHasher;

struct SeasonSummary {
    std::int64_t seasonNumber = 0;
    QString name;                     // may be empty
    std::int64_t episodeCount = 0;    // 0 when the catalogue gives none
    std::optional<QString> posterUrl; // absolute
    std::optional<std::int64_t> airYear;

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const SeasonSummary& a, const SeasonSummary& b);
};

} // namespace vezl

template <>
struct std::hash<vezl::SeasonSummary> {
    std::size_t operator()(const vezl::SeasonSummary& value) const noexcept;
};
