/*
 * Hashes a channel by feeding all eight members into one ValueHasher in declaration order, so
 * channels equal under operator== hash alike.
 */
#include "app/Data/LiveTV/LiveChannel.h"

#include "app/Domain/ValueHasher.h"

std::size_t std::hash<vezl::LiveChannel>::operator()(const vezl::LiveChannel& channel) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(channel.id);
    hasher.feed(channel.name);
    hasher.feed(channel.logoUrl);
    hasher.feed(channel.group);
    hasher.feed(channel.country);
    hasher.feed(channel.streamUrl);
    hasher.feed(channel.userAgent);
    hasher.feed(channel.referer);
    return hasher.result();
}
