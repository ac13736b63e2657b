/*
 * Keeps recognitions in one process-wide map keyed by the caller's key plus the title choice. A
 * list records use order, so store can evict the least recently used key once kCapacity keys are
 * held. Every public call takes the one mutex, so lookup, store and clear may interleave from any
 * thread.
 */
#include "engine/Disc/DiscRecognitionCache.h"

#include <algorithm>
#include <list>
#include <map>
#include <mutex>

namespace brisen::DiscRecognitionCache {

namespace {

struct State {
    std::mutex lock;
    std::map<std::string, DiscRecognition> entries; // guarded by lock
    std::list<std::string> order;                   // least recently used first; guarded by lock
};

State& state()
{
    static State s;
    return s;
}

// An absent choice becomes -1, so key "a" with no choice gives "a#-1" and with title 2 gives
// "a#2"; the two never share an entry.
std::string fullKey(const std::string& key, std::optional<int64_t> choice)
{
    return key + "#" + std::to_string(choice.value_or(-1));
}

// This is linear in the list, which kCapacity keeps short; it moves k to the most recently used
// end.
void touchLocked(State& s, const std::string& k)
{
    s.order.remove(k);
    s.order.push_back(k);
}

} // namespace

std::optional<DiscRecognition> lookup(const std::string& key, std::optional<int64_t> selectTitleID)
{
    State& s = state();
    const std::string k = fullKey(key, selectTitleID);
    std::lock_guard guard(s.lock);
    const auto it = s.entries.find(k);
    if (it == s.entries.end()) return std::nullopt;
    touchLocked(s, k);
    return it->second;
}

void store(const std::string& key, std::optional<int64_t> selectTitleID, DiscRecognition recognition)
{
    State& s = state();
    const std::string k = fullKey(key, selectTitleID);
    std::lock_guard guard(s.lock);
    // Eviction happens only for a new key; replacing an existing key keeps the count unchanged.
    if (!s.entries.contains(k) && s.order.size() >= kCapacity) {
        s.entries.erase(s.order.front());
        s.order.pop_front();
    }
    s.entries[k] = std::move(recognition);
    touchLocked(s, k);
}

void clear()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    s.entries.clear();
    s.order.clear();
}

} // namespace brisen::DiscRecognitionCache
