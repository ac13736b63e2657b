#pragma once

// Reads ISO BMFF boxes back from bytes, so the tests check what was written rather than which
// options FFmpeg was given.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vezl::test {

struct Box {
    std::string type;
    size_t offset = 0;     // of the header
    size_t size = 0;       // whole box
    size_t bodyOffset = 0; // after the 8-byte header
};

inline uint32_t readBe32(const std::vector<uint8_t>& b, size_t o)
{
    return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | b[o + 3];
}

inline uint64_t readBe64(const std::vector<uint8_t>& b, size_t o)
{
    return uint64_t(readBe32(b, o)) << 32 | readBe32(b, o + 4);
}

inline std::vector<Box> childBoxes(const std::vector<uint8_t>& b, size_t begin, size_t end)
{
    std::vector<Box> out;
    for (size_t o = begin; o + 8 <= end;) {
        const size_t size = readBe32(b, o);
        if (size < 8 || size > end - o) break;
        out.push_back({std::string(b.begin() + long(o + 4), b.begin() + long(o + 8)), o, size, o + 8});
        o += size;
    }
    return out;
}

inline std::vector<Box> topBoxes(const std::vector<uint8_t>& b) { return childBoxes(b, 0, b.size()); }

// The first box along a path of types ("moov/trak/mdia"); stsd and visual sample entries are
// entered past their fixed fields.
inline std::optional<Box> findBox(const std::vector<uint8_t>& b, const std::vector<std::string>& path)
{
    size_t begin = 0, end = b.size();
    std::optional<Box> found;
    std::string parent;
    for (const auto& type : path) {
        if (parent == "stsd")
            begin += 8;
        else if (parent == "hvc1" || parent == "hev1" || parent == "dvh1" || parent == "avc1" || parent == "av01" ||
                 parent == "dav1")
            begin += 78;
        found.reset();
        for (const auto& box : childBoxes(b, begin, end)) {
            if (box.type == type) {
                found = box;
                break;
            }
        }
        if (!found) return std::nullopt;
        begin = found->bodyOffset;
        end = found->offset + found->size;
        parent = type;
    }
    return found;
}

// The children of the video track's first sample entry, and that entry's type.
inline std::vector<Box> videoSampleEntryChildren(const std::vector<uint8_t>& init, std::string* entryType = nullptr)
{
    const auto stsd = findBox(init, {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
    if (!stsd) return {};
    const auto entries = childBoxes(init, stsd->bodyOffset + 8, stsd->offset + stsd->size);
    if (entries.empty()) return {};
    if (entryType) *entryType = entries[0].type;
    return childBoxes(init, entries[0].bodyOffset + 78, entries[0].offset + entries[0].size);
}

// baseMediaDecodeTime of the first `traf` of track `trackId` in the first `moof`.
inline std::optional<uint64_t> firstTfdt(const std::vector<uint8_t>& segment, uint32_t trackId)
{
    for (const auto& moof : topBoxes(segment)) {
        if (moof.type != "moof") continue;
        for (const auto& traf : childBoxes(segment, moof.bodyOffset, moof.offset + moof.size)) {
            if (traf.type != "traf") continue;
            std::optional<uint64_t> tfdt;
            uint32_t id = 0;
            for (const auto& c : childBoxes(segment, traf.bodyOffset, traf.offset + traf.size)) {
                if (c.type == "tfhd") id = readBe32(segment, c.bodyOffset + 4);
                if (c.type == "tfdt")
                    tfdt = segment[c.bodyOffset] == 1 ? readBe64(segment, c.bodyOffset + 4)
                                                      : readBe32(segment, c.bodyOffset + 4);
            }
            if (id == trackId) return tfdt;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace vezl::test
