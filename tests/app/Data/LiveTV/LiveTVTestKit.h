#pragma once
// What several IPTV tests share.
#include "app/Data/LiveTV/LiveChannel.h"

#include <QString>

#include <vector>

namespace vezl::test {

// The channels' names, in order.
inline std::vector<QString> namesOf(const std::vector<LiveChannel>& channels)
{
    std::vector<QString> names;
    for (const auto& channel : channels) names.push_back(channel.name);
    return names;
}

} // namespace vezl::test
