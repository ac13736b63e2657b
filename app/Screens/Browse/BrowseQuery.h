#pragma once
// The categories screen's choice: films or series, anime, one genre or all, and a sort order,
// with the discover query it stands for. Anime is always series of the animation genre (16)
// in Japanese, a chosen genre required on top of it. The newest sort reads today's date each
// time the query is built.
#include "app/Data/Tmdb/DiscoverSpec.h"
#include "app/Domain/ContentType.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace vezl {

enum class BrowseSort { popular, topRated, newest };

inline constexpr std::array<BrowseSort, 3> kBrowseSorts{BrowseSort::popular, BrowseSort::topRated,
                                                        BrowseSort::newest};
QString toRaw(BrowseSort sort);
// Exactly "popular", "topRated" or "newest"; nothing for any other text.
std::optional<BrowseSort> browseSortFromRaw(const QString& raw);

struct BrowseQuery {
    ContentType contentType = ContentType::movie;
    bool anime = false;
    std::optional<std::int64_t> genreId;
    BrowseSort sort = BrowseSort::popular;

    DiscoverSpec spec() const;
    friend bool operator==(const BrowseQuery&, const BrowseQuery&) = default;
};

} // namespace vezl
