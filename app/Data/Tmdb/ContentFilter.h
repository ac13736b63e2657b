#pragma once
// ContentFilter: keeps adult and unwanted titles out of every catalogue list the user sees.
// Rails (trending, related, discover) pass sanitizeRail; search results and IMDb look-ups pass
// sanitizeSearch, which also drops entries with no sign of being a real, released title.
// Static, pure, any thread; the blocked ids and the term expression are built once.
#include "app/Data/Tmdb/TmdbListItem.h"

#include <vector>

namespace vezl {

struct ContentFilter {
    // The entries that are neither blocked nor explicit, in their order.
    static std::vector<TmdbListItem> sanitizeRail(const std::vector<TmdbListItem>& items);
    // As sanitizeRail, keeping only entries with a release or first-air date, a vote, or a
    // popularity of at least 0.5.
    static std::vector<TmdbListItem> sanitizeSearch(const std::vector<TmdbListItem>& items);

private:
    static bool isBlocked(const TmdbListItem& item);
    static bool isExplicit(const TmdbListItem& item);
};

} // namespace vezl
