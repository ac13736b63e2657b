/*
 * Implements the queued Trakt operation: its item key, the kind it cancels, the mapping between
 * Kind and its stored name, and the nlohmann JSON conversion the sync queue stores it with.
 * to_json writes tmdbId, season and episode only when set. from_json throws a type_error for a
 * non-object or an unknown kind name before it reads any other field.
 */
#include "app/Data/Trakt/TraktOp.h"

#include "app/Data/Trakt/TraktSyncKeys.h"
#include "app/Domain/RecordJson.h"

#include <nlohmann/json.hpp>

#include <array>

namespace vezl {

namespace {

// One table serves both name lookups. A Kind missing from it is written as an empty name, and
// fromRaw then rejects that name on reading.
constexpr std::array<std::pair<TraktOp::Kind, const char*>, 5> kNames = {{
    {TraktOp::Kind::addHistory, "addHistory"},
    {TraktOp::Kind::removeHistory, "removeHistory"},
    {TraktOp::Kind::addWatchlist, "addWatchlist"},
    {TraktOp::Kind::removeWatchlist, "removeWatchlist"},
    {TraktOp::Kind::removePlayback, "removePlayback"},
}};

// Returns nullopt when recordjson::optional finds nothing under the key; otherwise returns the
// value converted by recordjson::toInt64.
std::optional<std::int64_t> optionalInt(const nlohmann::json& object, const char* key)
{
    const auto* value = recordjson::optional(object, key);
    if (!value) return std::nullopt;
    return recordjson::toInt64(*value);
}

} // namespace

QString TraktOp::itemKey() const { return TraktSyncKeys::key(imdbId, tmdbId, season, episode); }

std::optional<TraktOp::Kind> TraktOp::opposite() const
{
    switch (kind) {
    case Kind::addHistory: return Kind::removeHistory;
    case Kind::removeHistory: return Kind::addHistory;
    case Kind::addWatchlist: return Kind::removeWatchlist;
    case Kind::removeWatchlist: return Kind::addWatchlist;
    case Kind::removePlayback: return std::nullopt;
    }
    // This line is reached only for a value outside the five enumerators.
    return std::nullopt;
}

const char* TraktOp::toRaw(Kind kind)
{
    for (const auto& [k, name] : kNames)
        if (k == kind) return name;
    return "";
}

std::optional<TraktOp::Kind> TraktOp::fromRaw(const std::string& raw)
{
    for (const auto& [k, name] : kNames)
        if (raw == name) return k;
    return std::nullopt;
}

void to_json(nlohmann::json& json, const TraktOp& op)
{
    json = nlohmann::json::object();
    json["kind"] = TraktOp::toRaw(op.kind);
    json["imdbId"] = op.imdbId.toStdString();
    if (op.tmdbId) json["tmdbId"] = *op.tmdbId;
    json["type"] = op.type.toStdString();
    if (op.season) json["season"] = *op.season;
    if (op.episode) json["episode"] = *op.episode;
    // kind, imdbId, type and at are written every time, even when imdbId is empty.
    json["at"] = op.at;
}

void from_json(const nlohmann::json& json, TraktOp& op)
{
    if (!json.is_object()) throw nlohmann::json::type_error::create(302, "operation is not an object", &json);
    const auto kind = TraktOp::fromRaw(recordjson::reqText(json, "kind").toStdString());
    if (!kind) throw nlohmann::json::type_error::create(302, "unknown operation kind", &json);
    op.kind = *kind;
    op.imdbId = recordjson::reqText(json, "imdbId");
    op.tmdbId = optionalInt(json, "tmdbId");
    op.type = recordjson::reqText(json, "type");
    op.season = optionalInt(json, "season");
    op.episode = optionalInt(json, "episode");
    op.at = recordjson::reqInt64(json, "at");
}

} // namespace vezl
