#pragma once
// DubbedWatchlistRepository: the user's own list of dubbed series and films, one list for the
// whole application (not per profile, never mirrored to the cloud store). Kept in the standard
// defaults under "vezl_dubbed_watchlist_entries" as one JSON object (bytes) from watchlist key
// ("series:" or "movie:" followed by the item's id) to entry, rewritten whole after every change.
//
// Read once at construction; a stored value that cannot be read (another kind, bad JSON, one
// entry with a missing or mistyped key) gives an empty list and is copied to
// "vezl_dubbed_watchlist_entries.unreadable" before the first write replaces it.
//
// Main thread only; `defaults` and `clock` must outlive the repository.
#include "app/Data/Persistence/StoredEntryMap.h"
#include "app/Domain/DubbedSeries.h"
#include "app/Data/Streaming/DubbedWatchlistEntry.h"

#include "platform/Dispatch/Clock.h"
#include "platform/Storage/Defaults.h"

#include <QObject>
#include <QString>

#include <map>
#include <vector>

namespace vezl {

class DubbedWatchlistRepository : public QObject {
    Q_OBJECT
public:
    using Entries = std::map<QString, DubbedWatchlistEntry>;

    static constexpr const char* storeKey = "vezl_dubbed_watchlist_entries";

    explicit DubbedWatchlistRepository(plat::Defaults& defaults, const plat::Clock& clock = plat::Clock::system(),
                                       QObject* parent = nullptr);

    // "series:<id>" or "movie:<id>"; the slug takes no part.
    static QString key(const DubbedSeries& series);

    const Entries& entries() const { return m_entries; }
    // Stores the map; observers hear of it only when it differs from the current one.
    void setEntries(Entries entries);
    bool contains(const DubbedSeries& series) const { return m_entries.count(key(series)) != 0; }

    // Adds the item, or refreshes it (its current title, stamped now, so it moves to the front).
    void add(const DubbedSeries& series);
    // Removes the item; observers are told and the list is written even when it was not there.
    void remove(const DubbedSeries& series);
    // Newest first.
    std::vector<DubbedSeries> sortedSeries() const;

Q_SIGNALS:
    void entriesChanged();

private:
    const plat::Clock& m_clock;
    StoredEntryMap<DubbedWatchlistEntry> m_store;
    Entries m_entries;
};

} // namespace vezl
