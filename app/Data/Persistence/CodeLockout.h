#pragma once
// CodeLockout: slows down guessing of the four-digit lock codes. After `maxFailures` wrong
// entries in a row for one code, entries for that code are refused for `lockSpan` without
// being compared; a right entry clears the count, and so does the end of a lock (the next
// wrong entry starts a new run of five). Each code is counted under its own name (the
// application code, each profile's code), so a lock on one never blocks another.
//
// Reads the steady time of the clock it is given; kept in memory only, so a restart clears it.
#include "platform/Dispatch/Clock.h"

#include <QString>

#include <chrono>
#include <functional>
#include <map>

namespace vezl {

class CodeLockout {
public:
    static constexpr int maxFailures = 5;
    static constexpr std::chrono::seconds lockSpan{30};

    // `clock` must outlive the lockout.
    explicit CodeLockout(const plat::Clock& clock);

    // Runs `compare` unless `name` is locked, and counts its answer. False while locked.
    bool attempt(const QString& name, const std::function<bool()>& compare);
    bool isLocked(const QString& name) const;
    // Drops what is counted for `name` (a code that no longer exists).
    void forget(const QString& name);

private:
    struct Run {
        int failures = 0;
        plat::Clock::TimePoint lockedUntil{};
    };

    const plat::Clock& m_clock;
    std::map<QString, Run> m_runs;
};

} // namespace vezl
