#pragma once
// TraktMovie: a film as Trakt lists it. `runtime` in minutes.
#include "app/Data/Trakt/TraktIds.h"

#include <optional>

namespace vezl {

struct TraktMovie {
    std::optional<QString> title;
    std::optional<std::int64_t> year;
    std::optional<std::int64_t> runtime;
    TraktIds ids;

    bool operator==(const TraktMovie&) const = default;
    static TraktMovie decode(const TraktJsonReader& in);
};

} // namespace vezl
