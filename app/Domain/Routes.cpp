/*
 * Defines hashing and equality for the route values and the std::hash specialisations built on
 * them. Each record's hashInto feeds the same fields its operator== compares, and texts are hashed
 * in NFC while equality uses sameText, so equal routes hash alike. AppRoute hashes its variant
 * index and then the active payload through the local feed overloads. It compares indices before
 * comparing payloads of the same alternative.
 */
#include "app/Domain/Routes.h"

#include "app/Domain/ValueHasher.h"

namespace vezl {

namespace {
// Runs a fresh hasher over one record's hashInto; every std::hash specialisation at the end of the
// file goes through it.
template <typename T>
std::size_t hashOf(const T& value)
{
    ValueHasher hasher;
    value.hashInto(hasher);
    return hasher.result();
}

// The unqualified feed call inside AppRoute::hashInto's visitor picks these overloads. Each detail
// case feeds only its TMDB id, so the variant index fed beforehand is what tells the two apart.
void feed(ValueHasher& hasher, const AppRoute::MovieDetail& d) { hasher.feed(d.tmdbId); }
void feed(ValueHasher& hasher, const AppRoute::SeriesDetail& d) { hasher.feed(d.tmdbId); }
void feed(ValueHasher& hasher, DubbedCategory category) { hasher.feed(toRaw(category)); }
// Feeds exactly the four fields that the DubbedSeries overload of sameRoutePart compares, so two
// series equal by that test hash alike.
void feed(ValueHasher& hasher, const DubbedSeries& series)
{
    hasher.feed(series.slug);
    hasher.feed(series.id);
    hasher.feed(series.title);
    hasher.feed(toRaw(series.kind));
}
// Takes part in overload resolution only for payloads that have a hashInto member, such as
// PlayRoute, GenreRoute and DubbedPlayRoute.
template <typename T>
auto feed(ValueHasher& hasher, const T& record) -> decltype(record.hashInto(hasher), void())
{
    record.hashInto(hasher);
}

// Routes compare their texts canonically, the catalogue's own values exactly.
bool sameRoutePart(const DubbedSeries& a, const DubbedSeries& b)
{
    return sameText(a.slug, b.slug) && sameText(a.id, b.id) && sameText(a.title, b.title) && a.kind == b.kind;
}
template <typename T>
bool sameRoutePart(const T& a, const T& b)
{
    // Every payload other than DubbedSeries falls back to its own operator==.
    return a == b;
}
} // namespace

// Feeds all thirteen fields in the order operator== tests them. Optionals add a presence marker,
// so an absent poster and an empty one hash differently.
void PlayRoute::hashInto(ValueHasher& hasher) const
{
    hasher.feed(toRaw(type));
    hasher.feed(imdbId);
    hasher.feed(tmdbId);
    hasher.feed(title);
    hasher.feed(season);
    hasher.feed(episode);
    hasher.feed(resumeAt);
    hasher.feed(posterUrl);
    hasher.feed(backdropUrl);
    hasher.feed(logoUrl);
    hasher.feed(directUrl);
    hasher.feed(isLive);
    hasher.feed(downloadId);
}

bool operator==(const PlayRoute& a, const PlayRoute& b)
{
    return a.type == b.type && sameText(a.imdbId, b.imdbId) && a.tmdbId == b.tmdbId && sameText(a.title, b.title) &&
        a.season == b.season && a.episode == b.episode && a.resumeAt == b.resumeAt &&
        sameText(a.posterUrl, b.posterUrl) && sameText(a.backdropUrl, b.backdropUrl) &&
        sameText(a.logoUrl, b.logoUrl) && sameText(a.directUrl, b.directUrl) && a.isLive == b.isLive &&
        sameText(a.downloadId, b.downloadId);
}

void GenreRoute::hashInto(ValueHasher& hasher) const
{
    hasher.feed(id);
    hasher.feed(name);
    hasher.feed(toRaw(contentType));
    hasher.feed(anime);
}

bool operator==(const GenreRoute& a, const GenreRoute& b)
{
    return a.id == b.id && sameText(a.name, b.name) && a.contentType == b.contentType && a.anime == b.anime;
}

void DubbedPlayRoute::hashInto(ValueHasher& hasher) const
{
    hasher.feed(seriesTitle);
    hasher.feed(seriesSlug);
    hasher.feed(seriesId);
    hasher.feed(episodeNumber);
    hasher.feed(ep);
    hasher.feed(toRaw(kind));
    hasher.feed(posterUrl);
}

bool operator==(const DubbedPlayRoute& a, const DubbedPlayRoute& b)
{
    return sameText(a.seriesTitle, b.seriesTitle) && sameText(a.seriesSlug, b.seriesSlug) &&
        sameText(a.seriesId, b.seriesId) && a.episodeNumber == b.episodeNumber && sameText(a.ep, b.ep) &&
        a.kind == b.kind && sameText(a.posterUrl, b.posterUrl);
}

// Only ContentType::movie gives a film page; every other type gives a series page.
AppRoute AppRoute::detail(std::int64_t tmdbId, ContentType type)
{
    return type == ContentType::movie ? movieDetail(tmdbId) : seriesDetail(tmdbId);
}

// Reads the id from either detail alternative; player, genre and dubbed routes yield nullopt.
std::optional<std::int64_t> AppRoute::detailTmdbId() const
{
    if (const auto* m = std::get_if<MovieDetail>(&m_payload)) return m->tmdbId;
    if (const auto* s = std::get_if<SeriesDetail>(&m_payload)) return s->tmdbId;
    return std::nullopt;
}

void AppRoute::hashInto(ValueHasher& hasher) const
{
    // The index comes first so that movieDetail(5) and seriesDetail(5), whose payloads both feed
    // just 5, hash differently.
    hasher.feed(static_cast<std::int64_t>(m_payload.index()));
    std::visit([&hasher](const auto& payload) { feed(hasher, payload); }, m_payload);
}

bool operator==(const AppRoute& a, const AppRoute& b)
{
    // Equal indices mean the same alternative, so the std::get below cannot throw
    // bad_variant_access.
    if (a.m_payload.index() != b.m_payload.index()) return false;
    return std::visit(
        [&b](const auto& mine) {
            using Part = std::decay_t<decltype(mine)>;
            // Part is the active alternative of a. sameRoutePart picks the canonical text
            // comparison for DubbedSeries and plain == otherwise.
            return sameRoutePart(mine, std::get<Part>(b.m_payload));
        },
        a.m_payload);
}

} // namespace vezl

// Each specialisation delegates to hashOf, so an unordered container hashes a route with the same
// field order as its hashInto.
std::size_t std::hash<vezl::PlayRoute>::operator()(const vezl::PlayRoute& value) const noexcept
{
    return vezl::hashOf(value);
}
std::size_t std::hash<vezl::GenreRoute>::operator()(const vezl::GenreRoute& value) const noexcept
{
    return vezl::hashOf(value);
}
std::size_t std::hash<vezl::DubbedPlayRoute>::operator()(const vezl::DubbedPlayRoute& value) const noexcept
{
    return vezl::hashOf(value);
}
std::size_t std::hash<vezl::AppRoute>::operator()(const vezl::AppRoute& value) const noexcept
{
    return vezl::hashOf(value);
}
