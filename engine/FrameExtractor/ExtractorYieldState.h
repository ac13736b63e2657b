#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace brisen {

// The facade's thumbnail gate, shared with threads: the current native-path session (held
// weakly, through a probe that asks it whether a producer restart is in flight) and how many
// sampler ticks in a row saw a healthy forward buffer. Thumbnail misses are refused while a
// session is starved or restarting: after a native load, a restart, or any tick with less than
// `minForwardBufferSeconds` buffered, until `healthyTicksRequired` healthy ticks in a row.
//
// Threads: every member may be called from any thread; the fields sit under one private lock,
// which is released before the session is asked (its own lock is never taken under this one).
class ExtractorYieldState {
public:
    static constexpr double minForwardBufferSeconds = 3.0;
    static constexpr int healthyTicksRequired = 3;

    // Asks the session whether a restart is in flight; none once the session has gone.
    using RestartProbe = std::function<std::optional<bool>()>;

    // A new native session (the native load): the count starts again from 0.
    template <class Session>
    void setSession(const std::shared_ptr<Session>& session)
    {
        std::weak_ptr<Session> weak = session;
        setSessionProbe([weak]() -> std::optional<bool> {
            const auto alive = weak.lock();
            if (!alive) return std::nullopt;
            return alive->restartInFlight();
        });
    }
    void setSessionProbe(RestartProbe probe);
    // No native session any more (the teardown): the count starts again from 0.
    void clearSession();
    // The live telemetry sampler's once-a-second tick: one more healthy tick when the native
    // backend plays and the system player's forward buffer is known and at least 3 s, else 0.
    void recordSamplerTick(bool nativeBackend, std::optional<double> forwardBufferSeconds);

    int consecutiveHealthyTicks() const;
    // False without a (living) native session; else whether a restart is in flight or fewer
    // than three healthy ticks in a row were seen.
    bool shouldYield() const;

private:
    mutable std::mutex lock_;
    RestartProbe session_;            // guarded by lock_
    int consecutiveHealthyTicks_ = 0; // guarded by lock_
};

} // namespace brisen
