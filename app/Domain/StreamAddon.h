#pragma once
// StreamAddon: one installed source of streams, a Stremio-protocol add-on or an M3U channel
// list, as the preferences store keeps it. Equal when all seven members are equal.
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace vezl {

struct StreamAddon {
    enum class Kind { stremio, m3u };

    QString id;
    QString name;
    QString url;
    Kind kind = Kind::stremio;
    bool enabled = true;
    std::optional<QStringList> idPrefixes;
    std::optional<std::int64_t> updatedAt; // milliseconds since 1970-01-01 UTC

    bool operator==(const StreamAddon&) const = default;

    static QString toRaw(Kind kind);
    // Exactly "stremio" or "m3u".
    static std::optional<Kind> kindFromRaw(const QString& raw);
};

// "idPrefixes" and "updatedAt" are left out when absent; reading requires the first five
// members and throws nlohmann::json::exception on anything else.
void to_json(nlohmann::json& json, const StreamAddon& addon);
void from_json(const nlohmann::json& json, StreamAddon& addon);

} // namespace vezl
