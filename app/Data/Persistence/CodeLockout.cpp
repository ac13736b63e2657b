/*
 * Keeps a run of wrong entries per name in m_runs; attempt asks isLocked first, so a name stays
 * refused until the clock passes that run's lockedUntil.
 */
#include "app/Data/Persistence/CodeLockout.h"

namespace vezl {

CodeLockout::CodeLockout(const plat::Clock& clock)
    : m_clock(clock)
{
}

bool CodeLockout::isLocked(const QString& name) const
{
    const auto it = m_runs.find(name);
    return it != m_runs.end() && it->second.failures >= maxFailures && m_clock.now() < it->second.lockedUntil;
}

bool CodeLockout::attempt(const QString& name, const std::function<bool()>& compare)
{
    if (isLocked(name)) return false;
    Run& run = m_runs[name];
    if (run.failures >= maxFailures) run = Run{}; // the lock has ended: five fresh tries
    if (compare()) {
        m_runs.erase(name);
        return true;
    }
    // Only the fifth wrong entry sets the end of the lock: at a steady time of 100 s the name
    // opens again at 130 s.
    if (++run.failures >= maxFailures) run.lockedUntil = m_clock.now() + lockSpan;
    return false;
}

void CodeLockout::forget(const QString& name) { m_runs.erase(name); }

} // namespace vezl
