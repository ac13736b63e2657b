#pragma once
// DubbedEpisode: one episode of a dubbed series. `number` is its 1-based place in the episode
// list sorted by `ep`, the episode's key on the companion service that playback is given.
// Equal when both members are equal; its identity in a list is `number`.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vezl {

struct DubbedEpisode {
    std::int64_t number = 0;
    QString ep;

    bool operator==(const DubbedEpisode&) const = default;
};

} // namespace vezl

template <>
struct std::hash<vezl::DubbedEpisode> {
    std::size_t operator()(const vezl::DubbedEpisode& episode) const noexcept;
};
