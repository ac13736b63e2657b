/*
 * Defines ListItem's identity string, hash and equality. The hash and equality cover all ten
 * members, while id() uses only type and tmdbId, so one title can have many unequal entries.
 */
#include "app/Domain/ListItem.h"

#include "app/Domain/ValueHasher.h"

namespace vezl {

// For example, type tv with tmdbId 1399 gives "tv:1399", and movie with 603 gives "movie:603".
QString ListItem::id() const { return toRaw(type) + u':' + QString::number(tmdbId); }

void ListItem::hashInto(ValueHasher& hasher) const
{
    hasher.feed(tmdbId);
    // The type goes in as its raw text, the same text id() uses, rather than as its enumerator
    // number.
    hasher.feed(toRaw(type));
    hasher.feed(title);
    hasher.feed(originalTitle);
    hasher.feed(overview);
    hasher.feed(posterUrl);
    hasher.feed(backdropUrl);
    hasher.feed(releaseYear);
    hasher.feed(rating);
    hasher.feed(genreIds);
}

bool operator==(const ListItem& a, const ListItem& b)
{
    return a.tmdbId == b.tmdbId && a.type == b.type && sameText(a.title, b.title) &&
        sameText(a.originalTitle, b.originalTitle) && sameText(a.overview, b.overview) &&
        sameText(a.posterUrl, b.posterUrl) && sameText(a.backdropUrl, b.backdropUrl) &&
        a.releaseYear == b.releaseYear && a.rating == b.rating && a.genreIds == b.genreIds;
}

} // namespace vezl

std::size_t std::hash<vezl::ListItem>::operator()(const vezl::ListItem& value) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(value);
    return hasher.result();
}
