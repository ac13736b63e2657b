/*
 * Keeps the dubbed watchlist in memory as a map from kind-and-id key to entry, loaded through
 * StoredEntryMap at construction. add() and remove() change the map, signal observers and then
 * persist the whole map. setEntries() only replaces the map and signals, and writes nothing.
 */
#include "app/Data/Streaming/DubbedWatchlistRepository.h"

#include <QLoggingCategory>

namespace vezl {

namespace {
Q_LOGGING_CATEGORY(lcDubbedWatchlist, "vezl.streaming.dubbed")
} // namespace

DubbedWatchlistRepository::DubbedWatchlistRepository(plat::Defaults& defaults, const plat::Clock& clock,
                                                     QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_store(defaults, QString::fromLatin1(storeKey), lcDubbedWatchlist(), "dubbed watchlist")
    , m_entries(m_store.read())
{
}

// A film with id "42" becomes "movie:42"; the same id as a series is a separate entry.
QString DubbedWatchlistRepository::key(const DubbedSeries& series) { return toRaw(series.kind) + u':' + series.id; }

void DubbedWatchlistRepository::setEntries(Entries entries)
{
    if (entries == m_entries) return;
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void DubbedWatchlistRepository::add(const DubbedSeries& series)
{
    // Assigning by key replaces an existing entry, so adding again refreshes its title and time.
    // The signal is emitted before the write.
    m_entries[key(series)] = {series.slug, series.id, series.title, toRaw(series.kind), plat::epochMs(m_clock)};
    Q_EMIT entriesChanged();
    m_store.write(m_entries);
}

void DubbedWatchlistRepository::remove(const DubbedSeries& series)
{
    m_entries.erase(key(series));
    Q_EMIT entriesChanged();
    m_store.write(m_entries);
}

std::vector<DubbedSeries> DubbedWatchlistRepository::sortedSeries() const
{
    return StoredEntryMap<DubbedWatchlistEntry>::newestFirst(m_entries, &DubbedWatchlistEntry::series);
}

} // namespace vezl
