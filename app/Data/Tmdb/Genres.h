#pragma once
// The film genres the application offers by name: the categories screen shows one chip per
// entry in this order, and the home rails draw film-genre rails from it.
#include <QColor>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vezl {

struct GenreEntry {
    std::int64_t id = 0; // the catalogue's film genre id
    QString nameAr;
    QColor accent; // opaque sRGB

    friend bool operator==(const GenreEntry& a, const GenreEntry& b);
};

struct Genres {
    // 17 entries, built once on first use (thread-safe), never changed.
    static const std::vector<GenreEntry>& all();
};

} // namespace vezl

template <>
struct std::hash<vezl::GenreEntry> {
    std::size_t operator()(const vezl::GenreEntry& value) const noexcept;
};
