/*
 * Navigates and edits the box tree of an init segment held in memory. findChild scans sibling
 * boxes with 32-bit sizes inside a range. videoEntryPath chains that scan from moov down to the
 * first sample entry of the first trak, recording each box start. The sample-entry edits all use
 * that path: an append inserts bytes, then grows the size of every box on the path.
 * insertPresentationStart walks every trak instead, adding an edts after tkhd and growing trak and
 * moov.
 */
#include "engine/Video/Muxing/InitSegmentPatcher.h"

#include "engine/Support/BigEndian.h"

#include <array>
#include <cmath>
#include <cstring>

namespace brisen {

namespace {

// 8-byte header, 4 bytes of version and flags, and a 4-byte entry count give 16.
constexpr size_t kStsdChildrenOffset = 16;        // header, version and flags, entry count
constexpr size_t kVisualEntryChildrenOffset = 86; // header and the 78 bytes of visual fields

uint32_t be32(const std::vector<uint8_t>& b, size_t o) { return readBE32(b.data() + o); }

void putBe32(std::vector<uint8_t>& b, size_t o, uint32_t v) { writeBE32(b.data() + o, v); }

std::string typeAt(const std::vector<uint8_t>& b, size_t o)
{
    // Reads the four type bytes after the size; callers ensure 8 bytes exist at `o`.
    return std::string(reinterpret_cast<const char*>(b.data() + o + 4), 4);
}

// Start of the first box of `type` among the boxes in [begin, end); a box of 64-bit or
// open-ended size, or one running past `end`, ends the search.
std::optional<size_t> findChild(const std::vector<uint8_t>& b, size_t begin, size_t end, const std::string& type)
{
    size_t o = begin;
    while (o + 8 <= end) {
        const uint32_t size = be32(b, o);
        // Sizes below 8 cover 0 (open-ended) and 1 (64-bit); end - o cannot underflow because the
        // loop guard holds o + 8 <= end.
        if (size < 8 || size > end - o) return std::nullopt;
        if (typeAt(b, o) == type) return o;
        o += size;
    }
    return std::nullopt;
}

// Starts of moov, trak, mdia, minf, stbl, stsd and the first sample entry.
std::optional<std::array<size_t, 7>> videoEntryPath(const std::vector<uint8_t>& b)
{
    std::array<size_t, 7> path{};
    static const std::array<const char*, 6> chain{"moov", "trak", "mdia", "minf", "stbl", "stsd"};
    // Each level searches inside its parent's body: from just after the 8-byte header to the
    // parent's end.
    size_t begin = 0, end = b.size();
    for (size_t i = 0; i < chain.size(); ++i) {
        // findChild returns the first match, so the path always follows the first trak.
        const auto at = findChild(b, begin, end, chain[i]);
        if (!at) return std::nullopt;
        path[i] = *at;
        begin = *at + 8;
        end = *at + be32(b, *at);
    }
    // The first sample entry follows stsd's 16 fixed bytes, and it must be at least 86 bytes and
    // fit inside stsd, so its child range is valid.
    const size_t entry = path[5] + kStsdChildrenOffset;
    if (entry + 8 > end || be32(b, entry) < kVisualEntryChildrenOffset || be32(b, entry) > end - entry)
        return std::nullopt;
    path[6] = entry;
    return path;
}

// The time scale of the track whose box starts at `trak` (its mdhd), 0 when unreadable.
uint32_t trackTimeScale(const std::vector<uint8_t>& b, size_t trak)
{
    const size_t end = trak + be32(b, trak);
    const auto mdia = findChild(b, trak + 8, end, "mdia");
    if (!mdia) return 0;
    const auto mdhd = findChild(b, *mdia + 8, *mdia + be32(b, *mdia), "mdhd");
    if (!mdhd) return 0;
    // Byte 8 is the version: version 1 puts the time scale at 8 + 4 + 8 + 8 = 28, version 0 at 8 +
    // 4 + 4 + 4 = 20.
    const size_t at = *mdhd + (b[*mdhd + 8] == 1 ? 28 : 20); // version 1 has 64-bit times
    // A time scale outside the mdhd reads as 0, which insertPresentationStart treats as skip.
    return at + 4 <= *mdhd + be32(b, *mdhd) ? be32(b, at) : 0;
}

} // namespace

std::optional<std::string> InitSegmentPatcher::videoSampleEntryType(const std::vector<uint8_t>& init)
{
    const auto path = videoEntryPath(init);
    return path ? std::optional(typeAt(init, (*path)[6])) : std::nullopt;
}

bool InitSegmentPatcher::videoSampleEntryHasBox(const std::vector<uint8_t>& init, const std::string& type)
{
    const auto path = videoEntryPath(init);
    if (!path) return false;
    const size_t entry = (*path)[6];
    // Child boxes of the sample entry start after its 86 fixed bytes.
    return findChild(init, entry + kVisualEntryChildrenOffset, entry + be32(init, entry), type).has_value();
}

bool InitSegmentPatcher::renameVideoSampleEntry(std::vector<uint8_t>& init, const std::string& from,
                                                const std::string& to)
{
    const auto path = videoEntryPath(init);
    // `to` must be exactly four bytes, so the copy overwrites only the type field.
    if (!path || to.size() != 4 || typeAt(init, (*path)[6]) != from) return false;
    std::memcpy(init.data() + (*path)[6] + 4, to.data(), 4);
    return true;
}

bool InitSegmentPatcher::appendToVideoSampleEntry(std::vector<uint8_t>& init, const std::vector<uint8_t>& box)
{
    const auto path = videoEntryPath(init);
    if (!path || box.size() < 8) return false;
    const size_t entry = (*path)[6];
    // Inserted at the entry's end, making it the last child; every box on the path starts before
    // that point, so the recorded offsets stay valid.
    init.insert(init.begin() + long(entry + be32(init, entry)), box.begin(), box.end());
    // Each box on the path contains the new one, so each size grows by its length; e.g. a 40-byte
    // box adds 40 to moov, trak, mdia, minf, stbl, stsd and the entry.
    for (size_t at : *path) putBe32(init, at, be32(init, at) + uint32_t(box.size()));
    return true;
}

bool InitSegmentPatcher::insertPresentationStart(std::vector<uint8_t>& init, double seconds)
{
    const auto moov = findChild(init, 0, init.size(), "moov");
    // !(seconds >= 0) rejects NaN as well as negatives.
    if (!moov || !(seconds >= 0)) return false;
    bool changed = false;
    size_t trak = *moov + 8;
    // moov's end is re-read on every pass, because an insertion has already grown it.
    while (auto found = findChild(init, trak, *moov + be32(init, *moov), "trak")) {
        const size_t at = *found;
        const size_t end = at + be32(init, at);
        const uint32_t scale = trackTimeScale(init, at);
        const auto tkhd = findChild(init, at + 8, end, "tkhd");
        // A track that already has an edts, has no tkhd, or has an unreadable time scale is left
        // untouched.
        if (scale > 0 && tkhd && !findChild(init, at + 8, end, "edts")) {
            // edts { elst: version 0, one entry of segment duration 0 (to the end of every
            // fragment), the media time, rate 1.0 }
            std::vector<uint8_t> box(36, 0);
            // 36 bytes: an 8-byte edts header and a 28-byte elst (header, version and flags, entry
            // count, duration, media time, rate).
            writeBE32(box.data(), 36);
            std::memcpy(box.data() + 4, "edts", 4);
            writeBE32(box.data() + 8, 28);
            std::memcpy(box.data() + 12, "elst", 4);
            // Entry count 1; the segment duration at offset 24 stays 0.
            writeBE32(box.data() + 20, 1);
            // Media time in the track's scale, e.g. 0.5 s at 90000 gives 45000.
            writeBE32(box.data() + 28, uint32_t(std::llround(seconds * scale)));
            // Rate 1.0 in 16.16 fixed point.
            writeBE32(box.data() + 32, 0x00010000);
            // The edts goes right after the tkhd.
            const size_t insertAt = *tkhd + be32(init, *tkhd);
            init.insert(init.begin() + long(insertAt), box.begin(), box.end());
            putBe32(init, at, be32(init, at) + uint32_t(box.size()));
            // Only trak and moov contain the new box, so only their sizes change.
            putBe32(init, *moov, be32(init, *moov) + uint32_t(box.size()));
            changed = true;
        }
        // The next search starts after this trak, using its already-grown size.
        trak = at + be32(init, at);
    }
    return changed;
}

} // namespace brisen
