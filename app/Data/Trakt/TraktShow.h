#pragma once
// TraktShow: a series as Trakt lists it.
#include "app/Data/Trakt/TraktIds.h"

#include <optional>

namespace vezl {

struct TraktShow {
    std::optional<QString> title;
    std::optional<std::int64_t> year;
    TraktIds ids;

    bool operator==(const TraktShow&) const = default;
    static TraktShow decode(const TraktJsonReader& in);
};

} // namespace vezl
