/*
 * Converts one profile's sync state to and from JSON bytes and prunes old tombstones. encode
 * writes every required key and adds the optional ones only when they are set. decode requires the
 * same keys through the recordjson helpers. Any JSON exception, including a nesting-depth failure
 * from BoundedJson, becomes no state at all rather than a partial one. Each tombstone table
 * becomes an object keyed by match key, holding removal times in milliseconds.
 */
#include "app/Data/Trakt/TraktSyncState.h"

#include "app/Domain/BoundedJson.h"
#include "app/Domain/RecordJson.h"

#include <nlohmann/json.hpp>

namespace vezl {

namespace {

using nlohmann::json;

json encodeTombstones(const TraktSyncState::Tombstones& table)
{
    json object = json::object();
    for (const auto& [key, at] : table) object[key.toStdString()] = at;
    return object;
}

TraktSyncState::Tombstones decodeTombstones(const json& object)
{
    // This failure is a json exception like any other, so decode's catch turns a malformed table
    // into no state.
    if (!object.is_object()) throw json::type_error::create(302, "tombstones are not an object", &object);
    TraktSyncState::Tombstones table;
    for (auto it = object.begin(); it != object.end(); ++it)
        table[QString::fromStdString(it.key())] = recordjson::toInt64(it.value());
    return table;
}

void prune(TraktSyncState::Tombstones& table, std::int64_t cutoffMs)
{
    // A time equal to the cutoff is dropped too. With cutoff 1000, a tombstone at 1000 goes and
    // one at 1001 stays.
    std::erase_if(table, [cutoffMs](const auto& entry) { return entry.second <= cutoffMs; });
}

} // namespace

QByteArray TraktSyncState::encode() const
{
    json object = {{"moviesWatchedAtMs", moviesWatchedAtMs},
                   {"episodesWatchedAtMs", episodesWatchedAtMs},
                   {"playbackPausedAtMs", playbackPausedAtMs},
                   {"watchlistUpdatedAtMs", watchlistUpdatedAtMs},
                   {"historyWatermarkMs", historyWatermarkMs},
                   {"pendingOps", pendingOps},
                   {"watchlistTombstones", encodeTombstones(watchlistTombstones)},
                   {"historyTombstones", encodeTombstones(historyTombstones)},
                   {"lastFullWatchlistSyncAtMs", lastFullWatchlistSyncAtMs},
                   {"lastSyncAtMs", lastSyncAtMs}};
    // An absent table writes no key and decodes back as absent. An empty table writes {} and
    // decodes as empty, so the two cases stay distinct.
    if (playbackTombstones) object["playbackTombstones"] = encodeTombstones(*playbackTombstones);
    // An end of 0 means no read is in progress, so both keys are left out and decode leaves them
    // at 0. The next page is only ever written together with the end.
    if (historyReadEndMs > 0) {
        object["historyReadEndMs"] = historyReadEndMs;
        object["historyReadNextPage"] = historyReadNextPage;
    }
    return QByteArray::fromStdString(object.dump());
}

std::optional<TraktSyncState> TraktSyncState::decode(const QByteArray& bytes)
{
    using namespace recordjson;
    try {
        // Input nested too deeply throws here and is caught below, like a syntax error.
        const json object = BoundedJson::parse(bytes);
        if (!object.is_object()) return std::nullopt;
        TraktSyncState state;
        state.moviesWatchedAtMs = reqInt64(object, "moviesWatchedAtMs");
        state.episodesWatchedAtMs = reqInt64(object, "episodesWatchedAtMs");
        state.playbackPausedAtMs = reqInt64(object, "playbackPausedAtMs");
        state.watchlistUpdatedAtMs = reqInt64(object, "watchlistUpdatedAtMs");
        state.historyWatermarkMs = reqInt64(object, "historyWatermarkMs");
        const json& ops = required(object, "pendingOps");
        // A pendingOps value that is present but of the wrong kind gives no state without
        // throwing.
        if (!ops.is_array()) return std::nullopt;
        // Each operation is decoded by TraktOp's own conversion. One undecodable operation makes
        // the whole stored state unreadable.
        state.pendingOps = ops.get<std::vector<TraktOp>>();
        state.watchlistTombstones = decodeTombstones(required(object, "watchlistTombstones"));
        state.historyTombstones = decodeTombstones(required(object, "historyTombstones"));
        if (const json* playback = optional(object, "playbackTombstones"))
            state.playbackTombstones = decodeTombstones(*playback);
        state.lastFullWatchlistSyncAtMs = reqInt64(object, "lastFullWatchlistSyncAtMs");
        state.lastSyncAtMs = reqInt64(object, "lastSyncAtMs");
        if (const json* end = optional(object, "historyReadEndMs")) {
            state.historyReadEndMs = toInt64(*end);
            // The next page is required only when the end is present, matching encode, which
            // writes the two together.
            state.historyReadNextPage = reqInt64(object, "historyReadNextPage");
        }
        return state;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

void TraktSyncState::pruneTombstones(std::int64_t cutoffMs)
{
    prune(watchlistTombstones, cutoffMs);
    prune(historyTombstones, cutoffMs);
    if (playbackTombstones) prune(*playbackTombstones, cutoffMs);
}

} // namespace vezl
