#pragma once
// IPTVParts: spreads the per-channel work of a large playlist over the processors. A provider's
// list of 100,000 channels is common, and its parse and curation are what the user waits for
// after the download; small lists stay on the calling thread, where a thread would cost more
// than it saves.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace vezl::iptvparts {

// How many parts `amount` units of work are worth: one per `perPart` units, at most one per
// processor (and never over 8), at least one.
std::size_t partsFor(std::size_t amount, std::size_t perPart);

// Names the calling thread "iptv-part" (the threads runParts starts).
void nameThisThread();

// While alive, partsFor() counts `processors` processors instead of the machine's, so a test can
// set a list cut into several parts against the same list read whole, on any machine.
class ScopedProcessors {
public:
    explicit ScopedProcessors(std::size_t processors);
    ~ScopedProcessors();
    ScopedProcessors(const ScopedProcessors&) = delete;
    ScopedProcessors& operator=(const ScopedProcessors&) = delete;

private:
    std::size_t m_previous;
};

// Calls `work(part)` for every part in [0, parts) and returns once all have returned; part 0 runs
// on the calling thread, each other on a thread of its own (or on the calling thread too when the
// system refuses a new thread: slower, never lost). The first exception a part throws is rethrown
// here, after every part has ended.
template <typename Work>
void runParts(std::size_t parts, Work&& work)
{
    if (parts == 0) return;
    std::vector<std::exception_ptr> errors(parts);
    const auto run = [&work, &errors](std::size_t part) {
        try {
            work(part);
        } catch (...) {
            errors[part] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        std::vector<std::size_t> here{0};
        for (std::size_t part = 1; part < parts; ++part) {
            try {
                threads.emplace_back([&run, part] {
                    nameThisThread();
                    run(part);
                });
            } catch (const std::system_error&) {
                here.push_back(part);
            }
        }
        for (const std::size_t part : here) run(part);
    } // joins
    for (const auto& error : errors) {
        if (error) std::rethrow_exception(error);
    }
}

// The index range [begin, end) of `part` when `count` items are cut into `parts` even parts.
struct Range {
    std::size_t begin;
    std::size_t end;
};
inline Range rangeOf(std::size_t count, std::size_t parts, std::size_t part)
{
    return {count * part / parts, count * (part + 1) / parts};
}

} // namespace vezl::iptvparts
