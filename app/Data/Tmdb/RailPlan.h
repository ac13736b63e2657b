#pragma once
// RailPlan: the recipe of one themed home rail: its Arabic title, the discover query, the
// result pages the feed may draw one from (both bounds included), and whether the rail takes
// part in the feed's cross-rail de-duplication. Compared field by field.
#include "app/Data/Tmdb/DiscoverSpec.h"

#include <QString>

#include <cstdint>

namespace vezl {

struct RailPlan {
    struct PageRange {
        std::int64_t lower = 1;
        std::int64_t upper = 1;
        friend bool operator==(const PageRange&, const PageRange&) = default;
    };

    QString title;
    DiscoverSpec spec;
    PageRange pageRange;
    bool dedup = true;

    friend bool operator==(const RailPlan&, const RailPlan&) = default;
};

} // namespace vezl
