#include "app/Data/LiveTV/LiveFavoritesRepository.h"

#include "app/Data/LiveTV/LiveTVLog.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vezl {

LiveFavoritesRepository::LiveFavoritesRepository(plat::Defaults& defaults, const plat::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_unreadable(defaults)
{
    load();
}

void LiveFavoritesRepository::load()
{
    const QString key = QString::fromLatin1(storeKey);
    const auto bytes = m_unreadable.read(key, m_defaults.data(key));
    if (!bytes) return;
    try {
        const auto json = nlohmann::json::parse(bytes->constBegin(), bytes->constEnd());
        if (!json.is_object()) throw nlohmann::json::type_error::create(302, "favourites are not an object", nullptr);
        Entries entries;
        for (const auto& [id, value] : json.items())
            entries.emplace(QString::fromStdString(id), value.get<FavoriteChannel>());
        m_entries = std::move(entries);
    } catch (const nlohmann::json::exception& e) {
        qCInfo(lcLiveTV, "stored favourites cannot be read (%s); starting empty", e.what());
        m_unreadable.mark(key);
    }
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
    if (next.erase(channel.id) == 0) next.emplace(channel.id, FavoriteChannel::of(channel, plat::epochMs(m_clock)));
    setEntries(std::move(next));
    persist();
}

std::vector<LiveChannel> LiveFavoritesRepository::channels() const
{
    std::vector<const FavoriteChannel*> sorted;
    sorted.reserve(m_entries.size());
    for (const auto& [id, favorite] : m_entries) sorted.push_back(&favorite);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FavoriteChannel* a, const FavoriteChannel* b) { return a->addedAt > b->addedAt; });
    std::vector<LiveChannel> out;
    out.reserve(sorted.size());
    for (const FavoriteChannel* favorite : sorted) out.push_back(favorite->channel());
    return out;
}

void LiveFavoritesRepository::persist()
{
    const QString key = QString::fromLatin1(storeKey);
    std::string encoded;
    try {
        nlohmann::json json = nlohmann::json::object();
        for (const auto& [id, favorite] : m_entries) json[id.toStdString()] = favorite;
        encoded = json.dump();
    } catch (const nlohmann::json::exception& e) {
        qCWarning(lcLiveTV, "favourites could not be encoded (%s); the stored list stays as it was", e.what());
        return;
    }
    m_unreadable.beforeWrite(key);
    m_defaults.setData(key, QByteArray::fromStdString(encoded));
}

} // namespace vezl
