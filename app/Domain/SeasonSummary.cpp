/*
 * Hashing and equality for SeasonSummary run over the same five fields, so summaries that are
 * equal under sameText hash alike.
 */
#include "app/Domain/SeasonSummary.h"

#include "app/Domain/ValueHasher.h"

namespace vezl {

void SeasonSummary::hashInto(ValueHasher& hasher) const
{
    hasher.feed(seasonNumber);
    hasher.feed(name);
    hasher.feed(episodeCount);
    hasher.feed(posterUrl);
    hasher.feed(airYear);
}

bool operator==(const SeasonSummary& a, const SeasonSummary& b)
{
    return a.seasonNumber == b.seasonNumber && sameText(a.name, b.name) && a.episodeCount == b.episodeCount &&
        sameText(a.posterUrl, b.posterUrl) && a.airYear == b.airYear;
}

} // namespace vezl

// feed(value) resolves to the hasher's record overload, which calls hashInto above.
std::size_t std::hash<vezl::SeasonSummary>::operator()(const vezl::SeasonSummary& value) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(value);
    return hasher.result();
}
