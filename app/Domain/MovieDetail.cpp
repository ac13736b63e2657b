/*
 * Gives MovieDetail a hash and equality over all sixteen members. Genres and cast are handled as
 * whole vectors, compared element by element with Genre's and CastMember's operator==, so their
 * order counts: the same cast in another billing order is a different detail.
 */
#include "app/Domain/MovieDetail.h"

#include "app/Domain/ValueHasher.h"

namespace vezl {

// Feeds the members in the order the struct declares them. Keep this list in step with operator==
// when adding a member, so that equal details keep hashing alike.
void MovieDetail::hashInto(ValueHasher& hasher) const
{
    hasher.feed(tmdbId);
    hasher.feed(imdbId);
    hasher.feed(title);
    hasher.feed(originalTitle);
    hasher.feed(originalLanguage);
    hasher.feed(overview);
    hasher.feed(tagline);
    hasher.feed(posterUrl);
    hasher.feed(backdropUrl);
    hasher.feed(logoUrl);
    hasher.feed(runtime);
    hasher.feed(releaseYear);
    hasher.feed(releaseDate);
    hasher.feed(rating);
    hasher.feed(genres);
    hasher.feed(cast);
}

// Ids and numbers compare with ==, and every text member, optional or not, goes through sameText.
bool operator==(const MovieDetail& a, const MovieDetail& b)
{
    return a.tmdbId == b.tmdbId && sameText(a.imdbId, b.imdbId) && sameText(a.title, b.title) &&
        sameText(a.originalTitle, b.originalTitle) && sameText(a.originalLanguage, b.originalLanguage) &&
        sameText(a.overview, b.overview) && sameText(a.tagline, b.tagline) && sameText(a.posterUrl, b.posterUrl) &&
        sameText(a.backdropUrl, b.backdropUrl) && sameText(a.logoUrl, b.logoUrl) && a.runtime == b.runtime &&
        a.releaseYear == b.releaseYear && sameText(a.releaseDate, b.releaseDate) && a.rating == b.rating &&
        a.genres == b.genres && a.cast == b.cast;
}

} // namespace vezl

std::size_t std::hash<vezl::MovieDetail>::operator()(const vezl::MovieDetail& value) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(value);
    return hasher.result();
}
