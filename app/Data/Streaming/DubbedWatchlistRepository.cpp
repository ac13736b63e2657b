#include "app/Data/Streaming/DubbedWatchlistRepository.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vezl {

namespace {
Q_LOGGING_CATEGORY(lcDubbedWatchlist, "vezl.streaming.dubbed")
} // namespace

DubbedWatchlistRepository::DubbedWatchlistRepository(plat::Defaults& defaults, const plat::Clock& clock,
                                                     QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_unreadable(defaults)
{
    load();
}

QString DubbedWatchlistRepository::key(const DubbedSeries& series) { return toRaw(series.kind) + u':' + series.id; }

void DubbedWatchlistRepository::load()
{
    const QString k = QString::fromLatin1(storeKey);
    const auto bytes = m_unreadable.read(k, m_defaults.data(k));
    if (!bytes) return;
    try {
        const auto json = nlohmann::json::parse(bytes->constBegin(), bytes->constEnd());
        if (!json.is_object()) throw nlohmann::json::type_error::create(302, "the watchlist is not an object", nullptr);
        Entries entries;
        for (const auto& [name, value] : json.items()) {
            entries.emplace(QString::fromStdString(name), value.get<DubbedWatchlistEntry>());
        }
        m_entries = std::move(entries);
    } catch (const nlohmann::json::exception& e) {
        qCInfo(lcDubbedWatchlist, "stored dubbed watchlist cannot be read (%s); starting empty", e.what());
        m_unreadable.mark(k);
    }
}

void DubbedWatchlistRepository::setEntries(Entries entries)
{
    if (entries == m_entries) return;
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void DubbedWatchlistRepository::add(const DubbedSeries& series)
{
    m_entries[key(series)] = {series.slug, series.id, series.title, toRaw(series.kind), plat::epochMs(m_clock)};
    Q_EMIT entriesChanged();
    persist();
}

void DubbedWatchlistRepository::remove(const DubbedSeries& series)
{
    m_entries.erase(key(series));
    Q_EMIT entriesChanged();
    persist();
}

std::vector<DubbedSeries> DubbedWatchlistRepository::sortedSeries() const
{
    std::vector<const DubbedWatchlistEntry*> sorted;
    sorted.reserve(m_entries.size());
    for (const auto& [k, entry] : m_entries) sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return a->addedAt > b->addedAt; });
    std::vector<DubbedSeries> out;
    out.reserve(sorted.size());
    for (const auto* entry : sorted) out.push_back(entry->series());
    return out;
}

void DubbedWatchlistRepository::persist()
{
    const QString k = QString::fromLatin1(storeKey);
    std::string encoded;
    try {
        nlohmann::json json = nlohmann::json::object();
        for (const auto& [name, entry] : m_entries) json[name.toStdString()] = entry;
        encoded = json.dump();
    } catch (const nlohmann::json::exception& e) {
        qCWarning(lcDubbedWatchlist, "dubbed watchlist could not be encoded (%s); the stored list stays as it was",
                  e.what());
        return;
    }
    m_unreadable.beforeWrite(k);
    m_defaults.setData(k, QByteArray::fromStdString(encoded));
}

} // namespace vezl
