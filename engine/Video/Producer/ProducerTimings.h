#pragma once

#include "platform/Dispatch/Clock.h"

#include <cstdint>
#include <memory>

namespace brisen {

// Every wait and threshold of the segment producer's pump, with the production values as
// defaults. Tests shorten the waits; the pump takes a copy at construction.
struct ProducerTimings {
    // Back-pressure park: one check per slice; logs at the first-log check, then every
    // `parkLogEveryChecks`; a VOD player that wants to play but holds its fetch target for
    // `wedgeFrozenTargetChecks`, or its target and its position (within
    // `frozenClockEpsilonSeconds`) for `wedgeFrozenClockChecks`, is wedged.
    double parkSliceSeconds = 1.0;
    int parkFirstLogChecks = 12;
    int parkLogEveryChecks = 10;
    int wedgeFrozenTargetChecks = 24;
    int wedgeFrozenClockChecks = 5;
    double frozenClockEpsilonSeconds = 0.1;

    // Live watchdogs: no segment finished for `liveStallFastSeconds` while packets arrive at
    // `liveStallFastRate` per second or more (a cutter wedge), else for `liveStallSlowSeconds`
    // (starvation); no video keyframe for `keyframeStarvationSeconds` after the first dropped
    // video packet; a live restart's audio target not reached within `liveAudioGateTimeoutSeconds`.
    double liveStallFastSeconds = 10.0;
    double liveStallSlowSeconds = 35.0;
    double liveStallFastRate = 40.0;
    double keyframeStarvationSeconds = 15.0;
    double liveAudioGateTimeoutSeconds = 5.0;

    // Source replay: a backward jump to within `replayNearStartSeconds` of the run's first
    // timestamp, within `replayReconnectWindowSeconds` of an unplanned reconnect.
    double replayReconnectWindowSeconds = 30.0;
    double replayNearStartSeconds = 10.0;

    // Live timeline: jumps at or beyond these rebase; a PTS step at or beyond
    // `ptsDiscontinuitySeconds` marks a discontinuity; audio hand-over records expire.
    double liveForwardJumpSeconds = 10.0;
    double liveBackwardJumpSeconds = 1.5;
    double ptsDiscontinuitySeconds = 10.0;
    double audioHandoverRecordSeconds = 5.0;

    // A VOD run holds the first packets of a new segment until the other stream reaches the
    // segment too, for at most this long (source time) or this many packets.
    double segmentSwitchHoldSeconds = 2.0;
    int segmentSwitchHoldPackets = 1024;

    double liveTargetSegmentSeconds = 4.0;
    double maxBufferedFragmentSeconds = 8.0;
    int64_t pregateAudioCapBytes = 8388608;

    // Where the pump reads the time for its watchdogs, stall exits and audio hand-over records;
    // none: the machine's steady clock. A test passes a clock it moves itself, so a 35-second
    // starvation limit plays out without anyone waiting for it. (Waits on the segment store,
    // the park slices above, stay real: they are condition waits a stop must be able to wake.)
    std::shared_ptr<const plat::Clock> clock;
};

} // namespace brisen
