#pragma once
// PlaybackSnapshot: what an adapter reports about its current item at one moment. A plain
// record without equality.
#include "app/Player/PlaybackStatus.h"

#include <QString>

#include <optional>

namespace vezl {

struct PlaybackSnapshot {
    double positionSec = 0;
    double durationSec = 0; // 0 when unknown or not finite
    int bufferedPercent = 0;
    PlaybackStatus status = PlaybackStatus::loading;
    // Only with the error status, where the adapter has one; the own adapters report their
    // texts through onError and leave this absent.
    std::optional<QString> errorMessage;
    // The own engine waits for data after a stall or while rebuffering (not for a seek); the
    // session's stall watch times how long.
    bool stalled = false;
    // The system player's own stall recovery has taken every step and playback still waits.
    bool recoveryExhausted = false;
};

} // namespace vezl
