/*
 * Parses DVD-Video navigation files held whole in memory: the title table of the video manager
 * file, and the longest program chain's duration and chapter starts in a title set file. Every
 * offset comes from the buffer itself, either a sector number times 2048 or a chain offset
 * relative to its table, and each is bounds-checked before use. Malformed input gives nullopt or
 * an empty list rather than an error.
 */
#include "engine/Disc/DVDIFOParser.h"

#include "engine/Disc/DiscBytes.h"
#include "engine/Disc/DiscTitle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brisen::DVDIFOParser {

using DiscBytes::be16;
using DiscBytes::be32;

namespace {
constexpr uint64_t kSector = 2048;

bool hasMagic(const std::vector<uint8_t>& d, std::string_view magic)
{
    return d.size() >= magic.size() && std::memcmp(d.data(), magic.data(), magic.size()) == 0;
}

// Two decimal digits packed in one byte: 0x59 gives 5 * 10 + 9 = 59.
int bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
} // namespace

uint64_t secondsToTicks(double seconds)
{
    const double ticks = std::round(seconds * DiscTitle::kTicksPerSecond);
    // Non-positive results clamp to 0 so negative times never wrap; at 45 kHz, 1.5 s gives 67500
    // ticks.
    return ticks <= 0 ? 0 : static_cast<uint64_t>(ticks);
}

double dvdTimeSeconds(const std::vector<uint8_t>& d, size_t at)
{
    const uint8_t frameByte = d[at + 3];
    double rate = 0;
    // The top two bits of the fourth byte pick the frame rate. Any other value leaves the rate at
    // 0, and the frame count is then dropped.
    switch (frameByte >> 6) {
    case 1: rate = 25.0; break;
    case 3: rate = 30000.0 / 1001.0; break;
    default: break;
    }
    const int frames = ((frameByte >> 4) & 0x03) * 10 + (frameByte & 0x0F);
    // Example: bytes 01 30 15 C5 give 1 h 30 min 15 s plus 5 frames at 30000/1001 fps, about
    // 5415.17 s.
    return bcd(d[at]) * 3600.0 + bcd(d[at + 1]) * 60.0 + bcd(d[at + 2]) + (rate > 0 ? frames / rate : 0.0);
}

std::optional<std::vector<DVDIFOTitle>> parseTitles(const std::vector<uint8_t>& data)
{
    if (data.size() < 200 || !hasMagic(data, vmgMagic)) return std::nullopt;
    // The table's sector number sits at byte 196; a zero pointer or a table whose 8-byte header is
    // cut off rejects the file.
    const uint64_t table = uint64_t(be32(data.data(), 196)) * kSector;
    if (table == 0 || data.size() < table + 8) return std::nullopt;
    const uint16_t count = be16(data.data(), table);
    if (count == 0) return std::nullopt;
    std::vector<DVDIFOTitle> titles;
    for (uint64_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each, after the 8-byte header; the loop stops at the first entry
        // that runs past the buffer and keeps those already read.
        const uint64_t e = table + 8 + 12 * i;
        if (e + 12 > data.size()) break;
        if (data[e + 6] == 0) continue;
        titles.push_back(DVDIFOTitle{data[e + 6], data[e + 7], be16(data.data(), e + 2), data[e + 1]});
    }
    if (titles.empty()) return std::nullopt;
    return titles;
}

std::optional<TitleDetail> parseTitleDetail(const std::vector<uint8_t>& data)
{
    if (data.size() < 208 || !hasMagic(data, vtsMagic)) return std::nullopt;
    const uint64_t table = uint64_t(be32(data.data(), 204)) * kSector;
    if (table == 0 || data.size() < table + 8) return std::nullopt;
    const uint16_t count = be16(data.data(), table);
    if (count == 0) return std::nullopt;
    std::optional<uint64_t> bestChain;
    uint64_t bestTicks = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t pointer = table + 8 + 8 * i;
        if (pointer + 8 > data.size()) break;
        const uint64_t chain = table + be32(data.data(), pointer + 4);
        if (chain + 236 > data.size()) continue;
        const uint64_t ticks = secondsToTicks(dvdTimeSeconds(data, chain + 4));
        // The first usable chain always wins, even at 0 ticks; a later chain replaces it only when
        // strictly longer, so ties keep the earlier one.
        if (!bestChain || ticks > bestTicks) {
            bestChain = chain;
            bestTicks = ticks;
        }
    }
    if (!bestChain) return std::nullopt;
    return TitleDetail{bestTicks, parsePGCChapters(data, *bestChain)};
}

std::vector<uint64_t> parsePGCChapters(const std::vector<uint8_t>& data, size_t pgc)
{
    const size_t programs = data[pgc + 2];
    const size_t cells = data[pgc + 3];
    if (programs == 0 || cells == 0) return {};
    const uint64_t programMap = pgc + uint64_t(be16(data.data(), pgc + 230));
    const uint64_t cellTable = pgc + uint64_t(be16(data.data(), pgc + 232));
    if (programMap + programs > data.size() || cellTable + 24 * cells > data.size()) return {};
    std::vector<double> cellStart(cells);
    // Cell k starts where cell k-1 started plus that cell's play time, 4 bytes into its 24-byte
    // entry; cell 0 starts at 0.
    for (size_t k = 1; k < cells; ++k)
        cellStart[k] = cellStart[k - 1] + dvdTimeSeconds(data, cellTable + 24 * (k - 1) + 4);
    std::vector<uint64_t> starts;
    for (size_t p = 0; p < programs; ++p) {
        const size_t cell = data[programMap + p];
        // Map entries are 1-based cell numbers and out-of-range ones are dropped. Example: cells
        // of 10 s and 20 s with map [1, 2, 2] give 0 and 450000 after dedup.
        if (cell >= 1 && cell <= cells) starts.push_back(secondsToTicks(cellStart[cell - 1]));
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

} // namespace brisen::DVDIFOParser
