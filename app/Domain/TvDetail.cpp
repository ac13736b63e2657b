/*
 * Hashing and equality for TvDetail walk all seventeen fields in the same order. Texts go through
 * sameText and the hasher's NFC form, and the genre, season and cast lists are handled element by
 * element.
 */
#include "app/Domain/TvDetail.h"

#include "app/Domain/ValueHasher.h"

namespace vezl {

void TvDetail::hashInto(ValueHasher& hasher) const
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
    hasher.feed(episodeRuntime);
    hasher.feed(firstAirYear);
    hasher.feed(firstAirDate);
    // rating is a double; the hasher folds -0 onto +0, so the two, which compare equal, hash
    // alike.
    hasher.feed(rating);
    // Each list feeds its length and then every element through that element's own hashInto, so
    // SeasonSummary's hashing runs here.
    hasher.feed(genres);
    hasher.feed(seasons);
    hasher.feed(cast);
}

bool operator==(const TvDetail& a, const TvDetail& b)
{
    // The vector comparisons use each element's operator==, so season names and poster addresses
    // also compare canonically.
    return a.tmdbId == b.tmdbId && sameText(a.imdbId, b.imdbId) && sameText(a.title, b.title) &&
        sameText(a.originalTitle, b.originalTitle) && sameText(a.originalLanguage, b.originalLanguage) &&
        sameText(a.overview, b.overview) && sameText(a.tagline, b.tagline) && sameText(a.posterUrl, b.posterUrl) &&
        sameText(a.backdropUrl, b.backdropUrl) && sameText(a.logoUrl, b.logoUrl) &&
        a.episodeRuntime == b.episodeRuntime && a.firstAirYear == b.firstAirYear &&
        sameText(a.firstAirDate, b.firstAirDate) && a.rating == b.rating && a.genres == b.genres &&
        a.seasons == b.seasons && a.cast == b.cast;
}

} // namespace vezl

std::size_t std::hash<vezl::TvDetail>::operator()(const vezl::TvDetail& value) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(value);
    return hasher.result();
}
