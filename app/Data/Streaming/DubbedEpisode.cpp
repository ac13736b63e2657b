/*
 * Hashes a DubbedEpisode over both members in order, matching its memberwise equality.
 */
#include "app/Data/Streaming/DubbedEpisode.h"

#include "app/Domain/ValueHasher.h"

std::size_t std::hash<vezl::DubbedEpisode>::operator()(const vezl::DubbedEpisode& episode) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(episode.number);
    hasher.feed(episode.ep);
    return hasher.result();
}
