#pragma once
// LiveRail: a titled row of channels in display order. Equal when the titles and the channel
// lists (element by element) are equal; its identity in a list is its title.
#include "app/Data/LiveTV/LiveChannel.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

namespace vezl {

struct LiveRail {
    QString title;
    std::vector<LiveChannel> channels;

    bool operator==(const LiveRail&) const = default;
};

} // namespace vezl

template <>
struct std::hash<vezl::LiveRail> {
    std::size_t operator()(const vezl::LiveRail& rail) const noexcept;
};
