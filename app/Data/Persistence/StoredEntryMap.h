#pragma once
// A map of entries stored under one key of the standard defaults as a JSON object (id → entry),
// as the live favourites and the dubbed watchlist keep theirs. A stored value that cannot be
// read leaves the map empty and is kept aside before the next write replaces it; a map that
// cannot be encoded leaves the stored one as it was. Main thread only.
#include "app/Data/Persistence/UnreadableKeys.h"
#include "app/Domain/BoundedJson.h"
#include "platform/Storage/Defaults.h"

#include <QLoggingCategory>
#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vezl {

template <typename Entry>
class StoredEntryMap {
public:
    using Entries = std::map<QString, Entry>;

    // `what` names the list in log lines ("favourites", "dubbed watchlist").
    StoredEntryMap(plat::Defaults& defaults, QString key, const QLoggingCategory& category, const char* what)
        : m_defaults(defaults)
        , m_unreadable(defaults)
        , m_key(std::move(key))
        , m_category(category)
        , m_what(what)
    {
    }

    Entries read()
    {
        const auto bytes = m_unreadable.read(m_key, m_defaults.data(m_key));
        if (!bytes) return {};
        try {
            const auto json = BoundedJson::parse(*bytes);
            if (!json.is_object()) throw nlohmann::json::type_error::create(302, "not an object", nullptr);
            Entries entries;
            for (const auto& [id, value] : json.items())
                entries.emplace(QString::fromStdString(id), value.template get<Entry>());
            return entries;
        } catch (const nlohmann::json::exception& e) {
            qCInfo(m_category, "stored %s cannot be read (%s); starting empty", m_what, e.what());
            m_unreadable.mark(m_key);
            return {};
        }
    }

    void write(const Entries& entries)
    {
        std::string encoded;
        try {
            nlohmann::json json = nlohmann::json::object();
            for (const auto& [id, entry] : entries) json[id.toStdString()] = entry;
            encoded = json.dump();
        } catch (const nlohmann::json::exception& e) {
            qCWarning(m_category, "%s could not be encoded (%s); the stored list stays as it was", m_what, e.what());
            return;
        }
        m_unreadable.beforeWrite(m_key);
        m_defaults.setData(m_key, QByteArray::fromStdString(encoded));
    }

    // The entries' values, the latest added first (entries added at one instant keep their order).
    template <typename Out>
    static std::vector<Out> newestFirst(const Entries& entries, Out (Entry::*value)() const)
    {
        std::vector<const Entry*> sorted;
        sorted.reserve(entries.size());
        for (const auto& [id, entry] : entries) sorted.push_back(&entry);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Entry* a, const Entry* b) { return a->addedAt > b->addedAt; });
        std::vector<Out> out;
        out.reserve(sorted.size());
        for (const Entry* entry : sorted) out.push_back((entry->*value)());
        return out;
    }

private:
    plat::Defaults& m_defaults;
    UnreadableKeys m_unreadable;
    QString m_key;
    const QLoggingCategory& m_category;
    const char* m_what;
};

} // namespace vezl
