/*
 * Hashes a rail from its title, its channel count and each channel's own hash in list order, so
 * equal rails hash alike.
 */
#include "app/Data/LiveTV/LiveRail.h"

#include "app/Domain/ValueHasher.h"

std::size_t std::hash<vezl::LiveRail>::operator()(const vezl::LiveRail& rail) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(rail.title);
    hasher.feed(static_cast<std::int64_t>(rail.channels.size()));
    for (const auto& channel : rail.channels)
        hasher.feed(static_cast<std::int64_t>(std::hash<vezl::LiveChannel>{}(channel)));
    return hasher.result();
}
