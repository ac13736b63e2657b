#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Writes the small information files of video discs (DVD-Video IFOs, Blu-ray MPLS and CLPI)
// from their published layouts, with just the fields a player reads filled in.
namespace vezl::test::DiscStructWriter {

// ---- Blu-ray ----
struct PlayItem {
    std::string clip;    // 5 characters, e.g. "00001"
    uint32_t inTime = 0; // 45 kHz
    uint32_t outTime = 0;
};
struct PlayListMark {
    uint8_t type = 1; // 1 = entry mark (chapter), 2 = link point
    uint16_t playItem = 0;
    uint32_t timeStamp = 0; // 45 kHz, on the play item's clock
};
std::vector<uint8_t> mpls(const std::vector<PlayItem>& items, const std::vector<PlayListMark>& marks = {});
std::vector<uint8_t> clpi();

// ---- DVD-Video ----
// The 4-byte play time: BCD hours, minutes, seconds, then frames with the rate in the top
// two bits (1 = 25 fps, 3 = 29.97 fps, 0 = none).
std::array<uint8_t, 4> dvdTime(int hours, int minutes, int seconds, int frames = 0, int rateBits = 1);

struct TitleEntry {
    uint8_t vtsn = 1;
    uint8_t vtsTitleNumber = 1;
    uint16_t chapters = 1;
    uint8_t angles = 1;
};
// "VIDEO_TS.IFO" with a title table at sector 1. titleSets goes to the manager's title set count.
std::vector<uint8_t> vmgIFO(const std::vector<TitleEntry>& titles, uint16_t titleSets);

struct ProgramChain {
    std::array<uint8_t, 4> playbackTime{};
    std::vector<uint8_t> programEntryCells; // one per program (chapter), cell numbers from 1
    std::vector<std::array<uint8_t, 4>> cellTimes;
};
// "VTS_nn_0.IFO" with a program chain table at sector 1. vobSectors is the size of the title
// set's content VOBs, so the header's sector fields agree with the files beside it.
std::vector<uint8_t> vtsIFO(const std::vector<ProgramChain>& chains, uint32_t vobSectors = 0);

} // namespace vezl::test::DiscStructWriter
