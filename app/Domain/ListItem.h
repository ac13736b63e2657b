#pragma once
// ListItem: one title of a catalogue list (trending, search, discover, related titles).
// Its identity `id()` ("movie:603", "tv:1399") is not its equality: two entries for the same
// title that differ in any field are different values.
#include "app/Domain/ContentType.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vezl {

class ValueHasher;

struct ListItem {
    std::int64_t tmdbId = 0;
    ContentType type = ContentType::movie;
    QString title; // may be empty
    std::optional<QString> originalTitle;
    std::optional<QString> overview;
    std::optional<QString> posterUrl;   // absolute
    std::optional<QString> backdropUrl; // absolute
    std::optional<std::int64_t> releaseYear;
    std::optional<double> rating;
    std::vector<std::int64_t> genreIds;

    // The raw value of `type`, ":", then `tmdbId` in decimal.
    QString id() const;

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const ListItem& a, const ListItem& b);
};

} // namespace vezl

template <>
struct std::hash<vezl::ListItem> {
    std::size_t operator()(const vezl::ListItem& value) const noexcept;
};
