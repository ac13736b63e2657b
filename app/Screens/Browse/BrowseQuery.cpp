/*
 * Turns the categories choice into a discover request and maps sort orders to and from their raw
 * names. browseSortFromRaw inverts toRaw by trying each entry of kBrowseSorts in turn.
 */
#include "app/Screens/Browse/BrowseQuery.h"

namespace vezl {

QString toRaw(BrowseSort sort)
{
    switch (sort) {
    case BrowseSort::popular: return QStringLiteral("popular");
    case BrowseSort::topRated: return QStringLiteral("topRated");
    case BrowseSort::newest: return QStringLiteral("newest");
    }
    return QString();
}

std::optional<BrowseSort> browseSortFromRaw(const QString& raw)
{
    for (const BrowseSort sort : kBrowseSorts) {
        if (toRaw(sort) == raw) return sort;
    }
    return std::nullopt;
}

DiscoverSpec BrowseQuery::spec() const
{
    constexpr std::int64_t kAnimation = 16;
    DiscoverSpec s;
    // Anime overrides contentType, so an anime choice asks for series even if the films chip was
    // the last one picked.
    s.type = anime ? ContentType::tv : contentType;
    if (anime) {
        s.genres.push_back(kAnimation);
        s.originalLanguage = QStringLiteral("ja");
    }
    if (genreId) s.genres.push_back(*genreId);
    // With genre mode all, anime plus a chosen genre needs both genres: genreId 35 under anime
    // gives genres {16, 35}.
    s.genreMode = DiscoverSpec::GenreMode::all;
    const bool film = s.type == ContentType::movie;
    switch (sort) {
    case BrowseSort::popular:
        s.sortBy = QStringLiteral("popularity.desc");
        s.voteFloor = 100;
        break;
    case BrowseSort::topRated:
        s.sortBy = QStringLiteral("vote_average.desc");
        s.voteFloor = 300;
        break;
    case BrowseSort::newest:
        s.sortBy = film ? QStringLiteral("primary_release_date.desc") : QStringLiteral("first_air_date.desc");
        // film is decided after the anime override, so anime under newest sorts by first air date
        // with a vote floor of 20.
        s.voteFloor = film ? 50 : 20;
        s.releasedTo = tmdbIsoDate(0);
        break;
    }
    return s;
}

} // namespace vezl
