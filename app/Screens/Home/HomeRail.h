#pragma once
// HomeRail: one titled rail of the home feed; its title is its identity within the feed.
// Equality compares all three fields.
#include "app/Domain/ListItem.h"

#include <QString>

#include <vector>

namespace vezl {

struct HomeRail {
    QString title;
    std::vector<ListItem> items; // in display order
    bool ranked = false;         // numbered presentation (the trending rail only)

    friend bool operator==(const HomeRail&, const HomeRail&) = default;
};

} // namespace vezl
