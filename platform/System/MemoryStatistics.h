#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace plat {

// The process's memory use, from /proc/self/statm, /proc/self/smaps_rollup and the C
// allocator (glibc mallinfo2). All figures are bytes.
//   resident    : resident set size (statm's second field times the page size)
//   anonymous   : resident anonymous memory (heap, stacks, private mappings)
//   fileBacked  : resident memory backed by files (resident minus anonymous)
//   swapped     : proportional share of swapped-out memory
//   allocatorInUse : bytes handed out by malloc (in-use arena chunks plus mmapped chunks);
//                    glibc keeps no count of live blocks, so none is given; 0 in sanitizer
//                    builds, whose allocator replaces glibc's
//
// Any thread; reads small kernel files each call (no caching). `residentBytes()` gives 0 and
// `sample()` nothing when the kernel files cannot be read or parsed.
struct MemoryStatistics {
    std::uint64_t resident = 0;
    std::uint64_t anonymous = 0;
    std::uint64_t fileBacked = 0;
    std::uint64_t swapped = 0;
    std::uint64_t allocatorInUse = 0;

    static std::uint64_t residentBytes();
    static std::optional<MemoryStatistics> sample();

    // Parsers of the kernel's text, public for tests.
    static std::optional<std::uint64_t> parseStatmResident(const QByteArray& statm, std::uint64_t pageSize);
    // Fills resident, anonymous, fileBacked and swapped from smaps_rollup's "kB" lines.
    static std::optional<MemoryStatistics> parseSmapsRollup(const QByteArray& text);
};

} // namespace plat
