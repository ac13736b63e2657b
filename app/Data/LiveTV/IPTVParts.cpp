/*
 * Decides how many parts a job of a given size splits into. The count is capped by a processor
 * count that a scoped override can replace.
 */
#include "app/Data/LiveTV/IPTVParts.h"

#include <pthread.h>

#include <atomic>

namespace vezl::iptvparts {

namespace {

std::atomic<std::size_t> processorsSet{0}; // 0: the machine's

} // namespace

std::size_t partsFor(std::size_t amount, std::size_t perPart)
{
    const std::size_t set = processorsSet.load();
    // For example, 10000 items at 2500 per part on an unset 16-core machine gives clamp(4, 1, 8) =
    // 4. A perPart of zero counts as 1.
    const std::size_t processors = set ? set : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    return std::clamp<std::size_t>(amount / std::max<std::size_t>(perPart, 1), 1, processors);
}

void nameThisThread() { pthread_setname_np(pthread_self(), "iptv-part"); }

// Swaps in the override, raised to at least 1, and the destructor restores the previous value.
ScopedProcessors::ScopedProcessors(std::size_t processors)
    : m_previous(processorsSet.exchange(std::max<std::size_t>(processors, 1)))
{
}

ScopedProcessors::~ScopedProcessors() { processorsSet.store(m_previous); }

} // namespace vezl::iptvparts
