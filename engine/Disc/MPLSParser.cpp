/*
 * Parses the bytes of one playlist file into its clip names, total duration and chapter start
 * times. parse walks the play item list and records, for each item, its IN time and the duration
 * of all items before it. It then passes those two vectors to parseChapterStarts, which places
 * each entry mark on the whole playlist's timeline.
 */
#include "engine/Disc/MPLSParser.h"

#include "engine/Disc/DiscBytes.h"
#include "engine/Disc/DiscText.h"

#include <algorithm>
#include <cstring>

namespace brisen::MPLSParser {

using DiscBytes::be16;
using DiscBytes::be32;

std::optional<MPLSPlaylist> parse(const std::vector<uint8_t>& data)
{
    const uint64_t size = data.size();
    if (size < 16 || std::memcmp(data.data(), "MPLS", 4) != 0) return std::nullopt;
    const uint64_t playList = be32(data.data(), 8);
    // The play item section's offset comes from the header at byte 8. Its first item starts 10
    // bytes in, after the item count at +6.
    if (size < playList + 10) return std::nullopt;
    const uint16_t itemCount = be16(data.data(), playList + 6);
    if (itemCount == 0) return std::nullopt;

    MPLSPlaylist out;
    std::vector<uint64_t> inTimes;
    std::vector<uint64_t> before;
    uint64_t total = 0;
    uint64_t item = playList + 10;
    for (uint16_t i = 0; i < itemCount; ++i) {
        // 24 bytes cover every fixed field read below: the length at +0, the clip ID at +2..+6 and
        // the IN/OUT times at +14..+21.
        if (size < item + 24) return std::nullopt;
        // The length field does not count its own 2 bytes, hence the +2.
        const uint64_t next = item + 2 + be16(data.data(), item);
        if (next > size) return std::nullopt;
        out.clipIDs.push_back(DiscText::decodeUTF8(data.data() + item + 2, 5));
        const uint64_t in = be32(data.data(), item + 14);
        const uint64_t outTime = be32(data.data(), item + 18);
        inTimes.push_back(in);
        before.push_back(total);
        // An item with OUT before IN adds nothing. For items (IN 1000, OUT 5000) and (IN 200, OUT
        // 700), before is [0, 4000] and total is 4500.
        if (outTime >= in) total += outTime - in;
        item = next;
    }
    out.durationTicks = total;
    out.chapterStartTicks = parseChapterStarts(data, inTimes, before);
    return out;
}

std::vector<uint64_t> parseChapterStarts(const std::vector<uint8_t>& data, const std::vector<uint64_t>& inTimes,
                                         const std::vector<uint64_t>& cumulativeBefore)
{
    const uint64_t size = data.size();
    if (size < 16) return {};
    const uint64_t marks = be32(data.data(), 12);
    // The mark section's offset is at header byte 12, and 0 means the playlist has no marks.
    if (marks == 0 || size < marks + 6) return {};
    const uint16_t count = be16(data.data(), marks + 4);
    std::vector<uint64_t> starts;
    // Each mark is 14 bytes. The loop also stops at the buffer's end when the count claims more
    // marks than fit.
    for (uint64_t i = 0, mark = marks + 6; i < count && mark + 14 <= size; ++i, mark += 14) {
        // Only marks whose type byte is 1 become chapters.
        if (data[mark + 1] != 1) continue;
        const size_t ref = be16(data.data(), mark + 2);
        if (ref >= inTimes.size() || ref >= cumulativeBefore.size()) continue;
        const uint64_t stamp = be32(data.data(), mark + 4);
        // A mark at stamp 450 on item 1 of the example above gives 450 - 200 + 4000 = 4250. A
        // stamp before the item's IN time clamps to the item's start.
        starts.push_back((stamp >= inTimes[ref] ? stamp - inTimes[ref] : 0) + cumulativeBefore[ref]);
    }
    // Sorting and then unique collapse marks that land on the same tick.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

} // namespace brisen::MPLSParser
