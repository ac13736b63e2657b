#pragma once
// ProfileSync: the shared routines through which the stores mirror an id-keyed map of records
// into the cloud key-value store: read a bucket, write one capped at the newest 300 entries,
// merge a cloud map into the local one (a cloud record wins only when strictly newer; nothing
// is removed), and drop the buckets of a deleted profile.
//
// A bucket is one key whose value is UTF-8 JSON: an object from map key to the entry's own
// JSON form. Reading is all or nothing: one malformed entry makes the bucket unusable, and the
// stored bytes are left alone. Stateless; callable from any thread (the progress store writes
// from its persistence queue).
#include "app/Domain/BoundedJson.h"
#include "platform/Storage/CloudKeyValueStore.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vezl {

class ProfileSync {
public:
    static constexpr std::size_t bucketCap = 300;

    template <typename T>
    using Map = std::map<QString, T>;

    // Parses a bucket's bytes; nothing when they are not an object of decodable entries.
    template <typename T>
    static std::optional<Map<T>> decode(const QByteArray& bytes)
    {
        return decode<T>(bytes, [](const nlohmann::json& value) { return value.template get<T>(); });
    }

    // The same with each entry read by `read`, which throws nlohmann::json::exception on one
    // it cannot take.
    template <typename T, typename Read>
    static std::optional<Map<T>> decode(const QByteArray& bytes, Read read)
    {
        try {
            const auto json = BoundedJson::parse(bytes);
            if (!json.is_object()) return std::nullopt;
            Map<T> map;
            for (auto it = json.begin(); it != json.end(); ++it) {
                map.emplace(QString::fromStdString(it.key()), read(it.value()));
            }
            return map;
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
    }

    // A map from id to a time in milliseconds (deletion tombstones), as encode() writes one;
    // a time must be an integral number.
    static std::optional<Map<std::int64_t>> decodeTimes(const QByteArray& bytes);

    template <typename T>
    static QByteArray encode(const Map<T>& map)
    {
        nlohmann::json json = nlohmann::json::object();
        for (const auto& [key, entry] : map) json[key.toStdString()] = entry;
        return jsonBytes(json);
    }

    // The compact UTF-8 text of a JSON value, the form in which every store writes one.
    static QByteArray jsonBytes(const nlohmann::json& json)
    {
        const std::string text = json.dump();
        return QByteArray(text.data(), qsizetype(text.size()));
    }

    template <typename T>
    static std::optional<Map<T>> loadCloud(plat::CloudKeyValueStore& cloud, const QString& key)
    {
        const auto bytes = cloud.data(key);
        if (!bytes) return std::nullopt;
        return decode<T>(*bytes);
    }

    // Only the written copy is trimmed; among entries with the oldest kept timestamp, which
    // survive the cut is not defined.
    template <typename T, typename Stamp>
    static void writeCloud(plat::CloudKeyValueStore& cloud, const Map<T>& map, const QString& key, Stamp timestamp)
    {
        QByteArray bytes;
        try {
            if (map.size() <= bucketCap) {
                bytes = encode(map);
            } else {
                std::vector<const typename Map<T>::value_type*> pairs;
                pairs.reserve(map.size());
                for (const auto& pair : map) pairs.push_back(&pair);
                std::stable_sort(pairs.begin(), pairs.end(), [&](const auto* a, const auto* b) {
                    return std::int64_t(timestamp(a->second)) > std::int64_t(timestamp(b->second));
                });
                Map<T> capped;
                for (std::size_t i = 0; i < bucketCap; ++i) capped.insert(*pairs[i]);
                bytes = encode(capped);
            }
        } catch (const nlohmann::json::exception&) {
            return;
        }
        cloud.setData(key, bytes);
        cloud.synchronize();
    }

    template <typename T, typename Stamp>
    static Map<T> merge(const Map<T>& local, const Map<T>& cloud, Stamp timestamp)
    {
        Map<T> result = local;
        for (const auto& [key, entry] : cloud) {
            auto it = result.find(key);
            if (it == result.end()) {
                result.emplace(key, entry);
            } else if (std::int64_t(timestamp(it->second)) < std::int64_t(timestamp(entry))) {
                it->second = entry;
            }
        }
        return result;
    }

    // Removes the profile's progress, watchlist and Trakt buckets, then synchronises once.
    static void deleteProfileCloud(plat::CloudKeyValueStore& cloud, const QString& profileId);

    static QString progressBucket(const QString& profileId) { return QStringLiteral("kv_vezl_progress_") + profileId; }
    static QString watchlistBucket(const QString& profileId)
    {
        return QStringLiteral("kv_vezl_watchlist_") + profileId;
    }
    static QString traktBucket(const QString& profileId) { return QStringLiteral("kv_vezl_trakt_") + profileId; }
};

} // namespace vezl
