/*
 * Gives DiscoverSpec field-by-field equality and hashing, plus the date text used for release-date
 * bounds. std::hash feeds the whole spec into a fresh ValueHasher and returns its result.
 * tmdbIsoDate shifts an instant by whole days and formats the date with a Gregorian calendar.
 */
#include "app/Data/Tmdb/DiscoverSpec.h"

#include "app/Domain/ValueHasher.h"

#include <QCalendar>
#include <QDateTime>

namespace vezl {

void DiscoverSpec::hashInto(ValueHasher& hasher) const
{
    // Fed in the same field order that operator== compares. A field added to the struct needs a
    // line here and a line in operator==.
    hasher.feed(toRaw(type));
    hasher.feed(genres);
    // Fed as its underlying number, so the all and any modes hash differently.
    hasher.feed(static_cast<std::int64_t>(genreMode));
    hasher.feed(originalLanguage);
    hasher.feed(keywords);
    hasher.feed(companies);
    hasher.feed(networks);
    hasher.feed(watchProvider);
    hasher.feed(sortBy);
    hasher.feed(voteFloor);
    hasher.feed(voteCeiling);
    hasher.feed(ratingFloor);
    hasher.feed(releasedFrom);
    hasher.feed(releasedTo);
}

bool operator==(const DiscoverSpec& a, const DiscoverSpec& b)
{
    return a.type == b.type && a.genres == b.genres && a.genreMode == b.genreMode &&
        sameText(a.originalLanguage, b.originalLanguage) && a.keywords == b.keywords && a.companies == b.companies &&
        a.networks == b.networks && a.watchProvider == b.watchProvider && sameText(a.sortBy, b.sortBy) &&
        a.voteFloor == b.voteFloor && a.voteCeiling == b.voteCeiling && a.ratingFloor == b.ratingFloor &&
        sameText(a.releasedFrom, b.releasedFrom) && sameText(a.releasedTo, b.releasedTo);
}

QString tmdbIsoDate(int daysFromNow, const QDateTime& now)
{
    QDateTime moved = now.addDays(daysFromNow);
    // A shift out of QDateTime's range gives an invalid result; today is used instead, so the
    // function never returns an empty date.
    if (!moved.isValid()) moved = now;
    // An explicit Gregorian calendar and a numeric pattern: ASCII digits, whatever the locale.
    return moved.date().toString(u"yyyy-MM-dd", QCalendar(QCalendar::System::Gregorian));
}

// Reads the local clock, so two calls either side of midnight can differ by one day.
QString tmdbIsoDate(int daysFromNow) { return tmdbIsoDate(daysFromNow, QDateTime::currentDateTime()); }

} // namespace vezl

std::size_t std::hash<vezl::DiscoverSpec>::operator()(const vezl::DiscoverSpec& value) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(value);
    return hasher.result();
}
