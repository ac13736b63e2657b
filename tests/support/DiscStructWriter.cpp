#include "tests/support/DiscStructWriter.h"

#include <cstring>

namespace vezl::test::DiscStructWriter {

namespace {

void put16(std::vector<uint8_t>& d, size_t at, uint32_t v)
{
    if (d.size() < at + 2) d.resize(at + 2);
    d[at] = uint8_t(v >> 8);
    d[at + 1] = uint8_t(v);
}

void put32(std::vector<uint8_t>& d, size_t at, uint32_t v)
{
    if (d.size() < at + 4) d.resize(at + 4);
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

void putText(std::vector<uint8_t>& d, size_t at, const std::string& s)
{
    if (d.size() < at + s.size()) d.resize(at + s.size());
    std::memcpy(d.data() + at, s.data(), s.size());
}

uint8_t bcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }

} // namespace

std::vector<uint8_t> mpls(const std::vector<PlayItem>& items, const std::vector<PlayListMark>& marks)
{
    std::vector<uint8_t> d(40, 0);
    putText(d, 0, "MPLS0200");
    // AppInfoPlayList right after the header.
    put32(d, 40, 14);
    d.resize(40 + 4 + 14, 0);

    const size_t playList = d.size();
    put32(d, 8, uint32_t(playList));
    put32(d, playList + 4, 0); // reserved + item count below
    put16(d, playList + 6, uint32_t(items.size()));
    put16(d, playList + 8, 0); // sub-paths
    size_t at = playList + 10;
    for (const PlayItem& item : items) {
        // 32 bytes of fixed fields and an empty stream table of 16 bytes.
        const uint32_t length = 32 + 16;
        put16(d, at, length);
        putText(d, at + 2, item.clip.substr(0, 5));
        putText(d, at + 7, "M2TS");
        put16(d, at + 11, 1); // connection condition 1
        d[at + 13] = 0;       // STC id
        put32(d, at + 14, item.inTime);
        put32(d, at + 18, item.outTime);
        put32(d, at + 22, 0);
        put32(d, at + 26, 0);  // UO mask
        put16(d, at + 30, 0);  // access flags, still mode
        put16(d, at + 32, 0);  // still time
        put16(d, at + 34, 14); // stream table length
        d.resize(at + 2 + length, 0);
        at += 2 + length;
    }
    put32(d, playList, uint32_t(at - playList - 4));

    const size_t markTable = d.size();
    put32(d, 12, uint32_t(markTable));
    put32(d, markTable, uint32_t(2 + 14 * marks.size()));
    put16(d, markTable + 4, uint32_t(marks.size()));
    at = markTable + 6;
    for (const PlayListMark& m : marks) {
        d.resize(at + 14, 0);
        d[at + 1] = m.type;
        put16(d, at + 2, m.playItem);
        put32(d, at + 4, m.timeStamp);
        put16(d, at + 8, 0xFFFF); // entry PID
        at += 14;
    }
    put32(d, 16, 0); // no extension data
    return d;
}

std::vector<uint8_t> clpi()
{
    std::vector<uint8_t> d(64, 0);
    putText(d, 0, "HDMV0200");
    put32(d, 8, 40);  // sequence info
    put32(d, 12, 44); // program info
    put32(d, 16, 48); // CPI
    put32(d, 20, 52); // clip mark
    put32(d, 24, 0);  // extension data
    put32(d, 40, 0);
    return d;
}

std::array<uint8_t, 4> dvdTime(int hours, int minutes, int seconds, int frames, int rateBits)
{
    return {bcd(hours), bcd(minutes), bcd(seconds), uint8_t((rateBits & 3) << 6 | (frames / 10) << 4 | (frames % 10))};
}

std::vector<uint8_t> vmgIFO(const std::vector<TitleEntry>& titles, uint16_t titleSets)
{
    std::vector<uint8_t> d(2 * 2048, 0);
    putText(d, 0, "DVDVIDEO-VMG");
    put32(d, 12, 3);      // last sector of the manager set (IFO and its backup)
    put32(d, 28, 1);      // last sector of the manager information
    put16(d, 32, 0x0011); // version 1.1
    put16(d, 62, titleSets);
    put32(d, 128, 2047); // end byte of the manager information table
    put32(d, 196, 1);    // title table at sector 1
    const size_t t = 2048;
    put16(d, t, uint32_t(titles.size()));
    put32(d, t + 4, uint32_t(8 + 12 * titles.size() - 1));
    for (size_t i = 0; i < titles.size(); ++i) {
        const size_t e = t + 8 + 12 * i;
        d[e] = 0x3C; // playback type
        d[e + 1] = titles[i].angles;
        put16(d, e + 2, titles[i].chapters);
        put16(d, e + 4, 0);
        d[e + 6] = titles[i].vtsn;
        d[e + 7] = titles[i].vtsTitleNumber;
        put32(d, e + 8, 0);
    }
    return d;
}

std::vector<uint8_t> vtsIFO(const std::vector<ProgramChain>& chains, uint32_t vobSectors)
{
    std::vector<uint8_t> d(2048, 0);
    putText(d, 0, "DVDVIDEO-VTS");
    // Set of this IFO, its backup and the content VOBs; the IFO itself is sized below.
    put16(d, 32, 0x0011);
    put32(d, 128, 2047);
    put32(d, 204, 1); // program chain table at sector 1

    const size_t table = 2048;
    d.resize(table + 8 + 8 * chains.size(), 0);
    put16(d, table, uint32_t(chains.size()));
    std::vector<uint32_t> offsets;
    for (size_t i = 0; i < chains.size(); ++i) {
        const ProgramChain& c = chains[i];
        const size_t pgc = d.size();
        offsets.push_back(uint32_t(pgc - table));
        const size_t programMap = 236;
        const size_t cellTable = programMap + ((c.programEntryCells.size() + 1) & ~size_t(1));
        const size_t cellPositions = cellTable + 24 * c.cellTimes.size();
        d.resize(pgc + cellPositions + 4 * c.cellTimes.size(), 0);
        d[pgc + 2] = uint8_t(c.programEntryCells.size());
        d[pgc + 3] = uint8_t(c.cellTimes.size());
        std::memcpy(d.data() + pgc + 4, c.playbackTime.data(), 4);
        put16(d, pgc + 228, c.cellTimes.empty() ? 0 : 236 - 8); // no commands: points before the map
        put16(d, pgc + 230, uint32_t(programMap));
        put16(d, pgc + 232, uint32_t(cellTable));
        put16(d, pgc + 234, uint32_t(cellPositions));
        for (size_t p = 0; p < c.programEntryCells.size(); ++p) d[pgc + programMap + p] = c.programEntryCells[p];
        for (size_t k = 0; k < c.cellTimes.size(); ++k) {
            std::memcpy(d.data() + pgc + cellTable + 24 * k + 4, c.cellTimes[k].data(), 4);
            d[pgc + cellPositions + 4 * k + 1] = 1; // VOB id 1
            d[pgc + cellPositions + 4 * k + 3] = uint8_t(k + 1);
        }
    }
    for (size_t i = 0; i < chains.size(); ++i) {
        d[table + 8 + 8 * i] = uint8_t(0x81 + i); // entry PGC of title i + 1
        put32(d, table + 8 + 8 * i + 4, offsets[i]);
    }
    put32(d, table + 4, uint32_t(d.size() - table - 1));
    d.resize((d.size() + 2047) / 2048 * 2048, 0);
    const uint32_t ifoSectors = uint32_t(d.size() / 2048);
    put32(d, 12, 2 * ifoSectors + vobSectors - 1); // last sector of the title set
    put32(d, 28, ifoSectors - 1);                  // last sector of the information
    put32(d, 192, 0);                              // no menu VOB
    put32(d, 196, vobSectors ? ifoSectors : 0);    // content VOBs follow the IFO
    return d;
}

} // namespace vezl::test::DiscStructWriter
