/*
 * Reads the process's memory figures from /proc text files and the glibc allocator. residentBytes
 * multiplies statm's resident page count by the system page size. sample parses smaps_rollup's kB
 * lines into bytes, then adds mallinfo2's in-use totals. The parsers take raw text, so they work
 * without /proc, and each returns nothing rather than a partial figure when a required field is
 * missing or not a number.
 */
#include "platform/System/MemoryStatistics.h"

#include <QFile>
#include <QList>

#include <malloc.h>
#include <unistd.h>

namespace plat {

namespace {

QByteArray readProcFile(const char* path)
{
    // /proc files report size 0, so they are read until the end rather than by size.
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

std::optional<std::uint64_t> parseUnsigned(const QByteArray& text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    if (!ok) return std::nullopt;
    return std::uint64_t(value);
}

} // namespace

std::optional<std::uint64_t> MemoryStatistics::parseStatmResident(const QByteArray& statm, std::uint64_t pageSize)
{
    // simplified folds blank runs and the trailing newline; e.g. a second field of 512 with
    // 4096-byte pages gives 2097152 bytes.
    const QList<QByteArray> fields = statm.simplified().split(' ');
    if (fields.size() < 2) return std::nullopt;
    const auto pages = parseUnsigned(fields[1]);
    if (!pages) return std::nullopt;
    return *pages * pageSize;
}

std::optional<MemoryStatistics> MemoryStatistics::parseSmapsRollup(const QByteArray& text)
{
    std::optional<std::uint64_t> rss;
    std::optional<std::uint64_t> anonymous;
    // SwapPss stays 0 when absent, while Rss and Anonymous are required.
    std::uint64_t swapPss = 0;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QList<QByteArray> parts = rawLine.simplified().split(' ');
        // Only lines of exactly name, number and "kB" count, e.g. "Rss:  1200 kB" gives 1228800
        // bytes; the mapping header line is skipped.
        if (parts.size() != 3 || parts[2] != "kB") continue;
        const auto kib = parseUnsigned(parts[1]);
        if (!kib) continue;
        if (parts[0] == "Rss:")
            rss = *kib * 1024;
        else if (parts[0] == "Anonymous:")
            anonymous = *kib * 1024;
        else if (parts[0] == "SwapPss:")
            swapPss = *kib * 1024;
    }
    if (!rss || !anonymous) return std::nullopt;
    MemoryStatistics stats;
    stats.resident = *rss;
    stats.anonymous = *anonymous;
    // Clamped at 0, so an Anonymous figure above Rss cannot wrap the unsigned subtraction.
    stats.fileBacked = *rss > *anonymous ? *rss - *anonymous : 0;
    stats.swapped = swapPss;
    return stats;
}

std::uint64_t MemoryStatistics::residentBytes()
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, which is reported as 0 like an unreadable file.
    if (pageSize <= 0) return 0;
    return parseStatmResident(readProcFile("/proc/self/statm"), std::uint64_t(pageSize)).value_or(0);
}

std::optional<MemoryStatistics> MemoryStatistics::sample()
{
    auto stats = parseSmapsRollup(readProcFile("/proc/self/smaps_rollup"));
    if (!stats) return std::nullopt;
    const struct mallinfo2 info = ::mallinfo2();
    // uordblks is the bytes in in-use arena chunks, hblkhd the bytes in mmapped chunks.
    stats->allocatorInUse = std::uint64_t(info.uordblks) + std::uint64_t(info.hblkhd);
    return stats;
}

} // namespace plat
