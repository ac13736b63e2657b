/*
 * Keeps the favourites map in memory, read from the store once at construction, and writes the
 * whole map back after every toggle.
 */
#include "app/Data/LiveTV/LiveFavoritesRepository.h"

#include "app/Data/LiveTV/LiveTVLog.h"

namespace vezl {

LiveFavoritesRepository::LiveFavoritesRepository(plat::Defaults& defaults, const plat::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_store(defaults, QString::fromLatin1(storeKey), lcLiveTV(), "favourites")
    , m_entries(m_store.read())
{
}

void LiveFavoritesRepository::setEntries(Entries entries)
{
    if (entries == m_entries) return;
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void LiveFavoritesRepository::toggle(const LiveChannel& channel)
{
    Entries next = m_entries;
    // erase returns 0 when no favourite is stored under this id, so the channel is added instead.
    if (next.erase(channel.id) == 0) next.emplace(channel.id, FavoriteChannel::of(channel, plat::epochMs(m_clock)));
    setEntries(std::move(next));
    m_store.write(m_entries);
}

std::vector<LiveChannel> LiveFavoritesRepository::channels() const
{
    return StoredEntryMap<FavoriteChannel>::newestFirst(m_entries, &FavoriteChannel::channel);
}

} // namespace vezl
