#pragma once
// TraktSyncState: one profile's sync state, stored as JSON under "vezl_trakt_sync_<profile>" in
// the standard defaults. Every key is required except "playbackTombstones" (absent when the
// table is absent) and the two of a history read in progress (absent when none is); a missing
// key, a wrong kind or an undecodable operation makes the whole stored state unreadable. Times
// are milliseconds since 1970; 0 means never.
#include "app/Data/Trakt/TraktOp.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vezl {

struct TraktSyncState {
    using Tombstones = std::map<QString, std::int64_t>;

    std::int64_t moviesWatchedAtMs = 0;
    std::int64_t episodesWatchedAtMs = 0;
    std::int64_t playbackPausedAtMs = 0;
    std::int64_t watchlistUpdatedAtMs = 0;
    std::int64_t historyWatermarkMs = 0;
    // A history longer than one pull is read over several syncs: the newest watch time the read
    // found when it began (later pulls read no further up, so newer watches shift no page) and
    // the page to read on from. 0: no read in progress.
    std::int64_t historyReadEndMs = 0;
    std::int64_t historyReadNextPage = 0;
    std::vector<TraktOp> pendingOps;
    Tombstones watchlistTombstones;
    Tombstones historyTombstones;
    std::optional<Tombstones> playbackTombstones;
    std::int64_t lastFullWatchlistSyncAtMs = 0;
    std::int64_t lastSyncAtMs = 0;

    bool operator==(const TraktSyncState&) const = default;

    QByteArray encode() const;
    static std::optional<TraktSyncState> decode(const QByteArray& bytes);

    // Drops every tombstone whose time is not after `cutoffMs`.
    void pruneTombstones(std::int64_t cutoffMs);
};

} // namespace vezl
