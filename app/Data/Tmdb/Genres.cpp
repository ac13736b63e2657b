/*
 * Builds the fixed genre table once from a constexpr array of rows. Each row's UTF-8 Arabic name
 * becomes a QString and its RGB triple an opaque QColor. Equality and std::hash both cover the id,
 * the name and the colour.
 */
#include "app/Data/Tmdb/Genres.h"

#include "app/Domain/ValueHasher.h"

namespace vezl {

bool operator==(const GenreEntry& a, const GenreEntry& b)
{
    return a.id == b.id && sameText(a.nameAr, b.nameAr) && a.accent == b.accent;
}

const std::vector<GenreEntry>& Genres::all()
{
    // A function-local static: built on the first call and initialised only once, even when
    // callers arrive concurrently.
    static const std::vector<GenreEntry> entries = [] {
        struct Row {
            std::int64_t id;
            const char* name;
            int r, g, b;
        };
        // The order of the rows is the order all() returns. Each row holds an id, a UTF-8 name,
        // then red, green and blue from 0 to 255.
        static constexpr Row rows[] = {
            {28, "أكشن", 179, 38, 30},        {12, "مغامرة", 202, 107, 0},     {16, "أنيميشن", 56, 107, 196},
            {35, "كوميديا", 207, 168, 0},     {80, "جريمة", 78, 78, 78},       {99, "وثائقي", 90, 126, 96},
            {18, "دراما", 143, 66, 135},      {10751, "عائلي", 210, 118, 118}, {14, "فانتازيا", 117, 65, 187},
            {36, "تاريخي", 122, 91, 51},      {27, "رعب", 27, 27, 27},         {9648, "غموض", 37, 58, 85},
            {10749, "رومانسي", 176, 74, 110}, {878, "خيال علمي", 30, 95, 140}, {53, "إثارة", 122, 42, 42},
            {10752, "حرب", 75, 81, 50},       {37, "وسترن", 142, 106, 53},
        };
        std::vector<GenreEntry> list;
        for (const auto& row : rows) {
            list.push_back(GenreEntry{row.id, QString::fromUtf8(row.name), QColor::fromRgb(row.r, row.g, row.b)});
        }
        return list;
    }();
    return entries;
}

} // namespace vezl

std::size_t std::hash<vezl::GenreEntry>::operator()(const vezl::GenreEntry& value) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(value.id);
    hasher.feed(value.nameAr);
    // rgba() packs alpha together with the three channels, so two colours hash alike only when all
    // four match.
    hasher.feed(static_cast<std::int64_t>(value.accent.rgba()));
    return hasher.result();
}
