#pragma once
// LiveFavoritesRepository: the channels the user marked as favourites, keyed by channel id (the
// stream address), kept in the standard defaults under "vezl_live_favorites" as one JSON object
// (bytes). One list per installation: not per profile, never mirrored to the cloud store.
//
// Read once at construction; a stored value that cannot be read (another kind, bad JSON, one
// entry with a missing or mistyped required key) gives an empty list and is copied to
// "vezl_live_favorites.unreadable" before the first write replaces it. Every toggle writes at
// once; an encoding failure leaves the stored value as it was (the change stays in memory).
//
// Main thread only; `defaults` and `clock` must outlive the repository.
#include "app/Data/LiveTV/FavoriteChannel.h"
#include "app/Data/LiveTV/LiveChannel.h"
#include "app/Data/Persistence/StoredEntryMap.h"

#include "platform/Dispatch/Clock.h"
#include "platform/Storage/Defaults.h"

#include <QObject>
#include <QString>

#include <map>
#include <vector>

namespace vezl {

class LiveFavoritesRepository : public QObject {
    Q_OBJECT
public:
    using Entries = std::map<QString, FavoriteChannel>;

    static constexpr const char* storeKey = "vezl_live_favorites";

    explicit LiveFavoritesRepository(plat::Defaults& defaults, const plat::Clock& clock = plat::Clock::system(),
                                     QObject* parent = nullptr);

    const Entries& entries() const { return m_entries; }
    // Stores the map; observers hear of it only when it differs from the current one.
    void setEntries(Entries entries);
    bool isFavorite(const QString& channelId) const { return m_entries.count(channelId) != 0; }

    // Removes the channel's favourite when one is stored under its id, else adds it stamped now;
    // then writes the map.
    void toggle(const LiveChannel& channel);
    // The favourites as channels, newest first.
    std::vector<LiveChannel> channels() const;

Q_SIGNALS:
    void entriesChanged();

private:
    const plat::Clock& m_clock;
    StoredEntryMap<FavoriteChannel> m_store;
    Entries m_entries;
};

} // namespace vezl
