#pragma once
// DubbedWatchlistEntry: one remembered dubbed series or film. `kind` keeps the raw text
// ("series" or "movie") as stored; `addedAt` is milliseconds since 1970-01-01 UTC. Equal when all
// five members are equal.
//
// JSON: {"slug", "id", "title", "kind", "addedAt"}, every key required when reading; a missing
// key or a value of the wrong kind throws nlohmann::json::exception.
#include "app/Domain/DubbedSeries.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vezl {

struct DubbedWatchlistEntry {
    QString slug;
    QString id;
    QString title;
    QString kind;
    std::int64_t addedAt = 0;

    bool operator==(const DubbedWatchlistEntry&) const = default;

    // The catalogue item back; a kind other than exactly "movie" is a series.
    DubbedSeries series() const;
};

void to_json(nlohmann::json& json, const DubbedWatchlistEntry& entry);
void from_json(const nlohmann::json& json, DubbedWatchlistEntry& entry);

} // namespace vezl

template <>
struct std::hash<vezl::DubbedWatchlistEntry> {
    std::size_t operator()(const vezl::DubbedWatchlistEntry& entry) const noexcept;
};
