#pragma once
// TraktOp: one local change waiting to be sent to Trakt, as the sync queue keeps it. Stored as
// JSON {"kind", "imdbId", "tmdbId"?, "type", "season"?, "episode"?, "at"} (absent optionals left
// out); a kind other than the five names fails to decode.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace vezl {

struct TraktOp {
    enum class Kind { addHistory, removeHistory, addWatchlist, removeWatchlist, removePlayback };

    Kind kind = Kind::addHistory;
    QString imdbId;                     // of the film or series; may be empty
    std::optional<std::int64_t> tmdbId; // of the film or series
    QString type;                       // as the store keeps it: "movie", else a series
    std::optional<std::int64_t> season;
    std::optional<std::int64_t> episode;
    std::int64_t at = 0; // when the user made the change, ms since 1970

    bool operator==(const TraktOp&) const = default;

    // The progress key of the item: the same normalised form every match of the sync uses.
    QString itemKey() const;
    // The kind whose queued operation a new one of this kind cancels (none for removePlayback).
    std::optional<Kind> opposite() const;

    static const char* toRaw(Kind kind);
    static std::optional<Kind> fromRaw(const std::string& raw);
};

void to_json(nlohmann::json& json, const TraktOp& op);
void from_json(const nlohmann::json& json, TraktOp& op);

} // namespace vezl
