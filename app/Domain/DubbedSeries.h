#pragma once
// DubbedSeries: one item of the dubbed-cartoon catalogue, a series or a film. Equal when all four
// members are equal; its identity in a list is `id`.
#include "app/Domain/DubbedKind.h"

#include <QString>

#include <cstddef>
#include <functional>

namespace vezl {

struct DubbedSeries {
    QString slug; // the item's slug on the companion service
    QString id;   // the item's id there; posters and watchlist keys use it
    QString title;
    DubbedKind kind = DubbedKind::series;

    bool operator==(const DubbedSeries&) const = default;
};

} // namespace vezl

template <>
struct std::hash<vezl::DubbedSeries> {
    std::size_t operator()(const vezl::DubbedSeries& series) const noexcept;
};
