#pragma once

#include "engine/Disc/DVDIFOTitle.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brisen::DVDIFOParser {

inline constexpr std::string_view vmgMagic = "DVDVIDEO-VMG";
inline constexpr std::string_view vtsMagic = "DVDVIDEO-VTS";

struct TitleDetail {
    uint64_t durationTicks = 0;
    std::vector<uint64_t> chapterStartTicks;
    bool operator==(const TitleDetail&) const = default;
};

// The title table of "VIDEO_TS.IFO"; nothing for short, foreign or empty tables.
std::optional<std::vector<DVDIFOTitle>> parseTitles(const std::vector<uint8_t>& data);

// Duration and chapter starts (45 kHz ticks) of the longest program chain of a title set
// information file; nothing when no chain is usable.
std::optional<TitleDetail> parseTitleDetail(const std::vector<uint8_t>& data);

// Chapter starts of the program chain at `pgcOffset` (which holds at least 236 bytes).
std::vector<uint64_t> parsePGCChapters(const std::vector<uint8_t>& data, size_t pgcOffset);

// The 4-byte BCD play time at `at`, in seconds.
double dvdTimeSeconds(const std::vector<uint8_t>& data, size_t at);

// Seconds to 45 kHz ticks, nearest tick, halves away from zero.
uint64_t secondsToTicks(double seconds);

} // namespace brisen::DVDIFOParser
