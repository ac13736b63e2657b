/*
 * Hashes the same four members that the defaulted equality compares, so equal items get equal
 * hashes. The kind goes in as its enumerator number.
 */
#include "app/Domain/DubbedSeries.h"

#include "app/Domain/ValueHasher.h"

std::size_t std::hash<vezl::DubbedSeries>::operator()(const vezl::DubbedSeries& series) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(series.slug);
    hasher.feed(series.id);
    hasher.feed(series.title);
    hasher.feed(static_cast<std::int64_t>(series.kind));
    return hasher.result();
}
