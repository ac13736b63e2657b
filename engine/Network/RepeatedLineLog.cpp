/*
 * Rate-limits log lines per kind. say() emits a line when none of its kind went out within the
 * interval, and otherwise only keeps a count and the newest text. flush() emits each kind's last
 * held-back line. Both methods change state under the mutex and call emit_ outside it.
 */
#include "engine/Network/RepeatedLineLog.h"

namespace brisen {

RepeatedLineLog::RepeatedLineLog(std::size_t kinds, Clock::duration interval, Emit emit)
    : interval_(interval)
    , emit_(std::move(emit))
    , kinds_(kinds)
{
}

std::string RepeatedLineLog::withCount(std::string line, std::int64_t before)
{
    if (before > 0) line += " (and " + std::to_string(before) + " more like it before this one)";
    return line;
}

void RepeatedLineLog::say(std::size_t kind, std::string line)
{
    std::string out;
    {
        std::lock_guard guard(mutex_);
        // at() throws std::out_of_range for a kind not below the count given to the constructor.
        auto& k = kinds_.at(kind);
        const auto now = Clock::now();
        if (k.saidAny && now - k.lastSaid < interval_) {
            ++k.heldBack;
            k.lastHeldBack = std::move(line);
            return;
        }
        out = withCount(std::move(line), k.heldBack);
        k.saidAny = true;
        k.lastSaid = now;
        k.heldBack = 0;
        k.lastHeldBack.clear();
    }
    emit_(out);
}

void RepeatedLineLog::flush()
{
    std::vector<std::string> out;
    {
        std::lock_guard guard(mutex_);
        for (auto& k : kinds_) {
            if (k.heldBack == 0) continue;
            // The emitted line is one of the held-back lines, so its count excludes itself; three
            // held back are said as the last one "(and 2 more ...)".
            out.push_back(withCount(std::move(k.lastHeldBack), k.heldBack - 1));
            k.heldBack = 0;
            k.lastHeldBack.clear();
            // Flushing starts a fresh interval, so the next say() of this kind is held back again.
            k.lastSaid = Clock::now();
        }
    }
    for (const auto& line : out) emit_(line);
}

} // namespace brisen
