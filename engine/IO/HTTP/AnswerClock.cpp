/*
 * Reads the media clock an answer body starts at, from its first bytes. read picks the parser: an
 * EBML header prefix goes to matroskaClock, which walks the EBML header and the Segment's children
 * down into the first Cluster for its Timecode, scaled by any Info TimecodeScale met before it. A
 * first byte of 0x47 goes to transportClock, which scans whole 188-byte packets for the first PES
 * timestamp of each PID. Both index only within the span given and report needMore when the bytes
 * end too early. startsAgainWith then compares two such clocks from successive answers.
 */
#include "engine/IO/HTTP/AnswerClock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

namespace brisen {

namespace {

using Bytes = std::span<const uint8_t>;
using State = AnswerClock::State;

constexpr std::array<uint8_t, 4> kEbmlMagic{0x1A, 0x45, 0xDF, 0xA3};
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTimecodeScale = 0x2AD7B1;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kClusterTimecode = 0xE7;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr std::size_t kTsPacket = 188;
constexpr int64_t kPtsWrap = int64_t(1) << 33;

// One EBML element's header: its ID (marker bits kept), its data size, where its data starts.
struct Element {
    uint32_t id = 0;
    uint64_t size = 0;
    // Set when every size bit is one, the reserved value for a size not given; size then holds
    // that all-ones value and must not be used as a length.
    bool unknownSize = false;
    // Offset of the first data byte within the whole span, not relative to the element.
    std::size_t data = 0;
};

// needMore: the bytes ended inside what is being read; invalid: they cannot be this format.
// matroskaClock maps these to State::needMore and State::none.
enum class Step { ok, needMore, invalid };

// The length of an EBML variable-size integer from its first byte; 0 when it cannot start one.
int vintLength(uint8_t first, int longest)
{
    // The length is one more than the count of leading zero bits: 0x42 (0100 0010) gives 2 and
    // 0x1A gives 4. A first byte with no set bit among its top `longest` bits gives 0.
    for (int length = 1; length <= longest; ++length)
        if (first & (0x80 >> (length - 1))) return length;
    return 0;
}

// Reads the header at `pos`, with IDs of up to 4 bytes and sizes of up to 8. The size's marker bit
// is masked off, so a size byte of 0x81 reads as 1, while 0xFF gives the all-ones value and flags
// unknownSize. Only the header must be present, not the data.
Step readElement(Bytes bytes, std::size_t pos, Element& out)
{
    if (pos >= bytes.size()) return Step::needMore;
    const int idLength = vintLength(bytes[pos], 4);
    if (idLength == 0) return Step::invalid;
    // The ID and at least the first size byte must be present, since that byte decides the size's
    // length.
    if (bytes.size() - pos < std::size_t(idLength) + 1) return Step::needMore;
    uint32_t id = 0;
    for (int i = 0; i < idLength; ++i) id = (id << 8) | bytes[pos + std::size_t(i)];
    pos += std::size_t(idLength);
    const int sizeLength = vintLength(bytes[pos], 8);
    if (sizeLength == 0) return Step::invalid;
    if (bytes.size() - pos < std::size_t(sizeLength)) return Step::needMore;
    uint64_t size = bytes[pos] & (0xFF >> sizeLength);
    bool allOnes = size == uint64_t(0xFF >> sizeLength);
    for (int i = 1; i < sizeLength; ++i) {
        size = (size << 8) | bytes[pos + std::size_t(i)];
        allOnes = allOnes && bytes[pos + std::size_t(i)] == 0xFF;
    }
    out = Element{id, size, allOnes, pos + std::size_t(sizeLength)};
    return Step::ok;
}

// The element's data lies wholly within the bytes.
bool wholeIn(Bytes bytes, const Element& e) { return !e.unknownSize && e.size <= bytes.size() - e.data; }

std::optional<uint64_t> unsignedValue(Bytes bytes, const Element& e)
{
    // Values must be 1 to 8 bytes to fit a uint64_t; a zero-length element is refused too.
    if (e.size < 1 || e.size > 8 || !wholeIn(bytes, e)) return std::nullopt;
    uint64_t v = 0;
    for (uint64_t i = 0; i < e.size; ++i) v = (v << 8) | bytes[e.data + i];
    return v;
}

// Info's TimecodeScale (nanoseconds per tick), the default when it names none.
std::optional<uint64_t> timecodeScale(Bytes bytes, const Element& info)
{
    // One million nanoseconds per tick, so default ticks are milliseconds.
    uint64_t scale = 1000000;
    const std::size_t end = info.data + info.size;
    for (std::size_t pos = info.data; pos < end;) {
        Element child;
        // Children are read within bytes.first(end), so a child whose header or data crosses
        // Info's end is invalid rather than running into what follows.
        if (readElement(bytes.first(end), pos, child) != Step::ok || !wholeIn(bytes.first(end), child))
            return std::nullopt;
        if (child.id == kTimecodeScale) {
            const auto v = unsignedValue(bytes, child);
            // A zero scale would make every timestamp zero, so it counts as invalid.
            if (!v || *v == 0) return std::nullopt;
            scale = *v;
        }
        pos = child.data + child.size;
    }
    return scale;
}

// Expects the EBML header first, wholly present and of known size, then the Segment. Inside the
// Segment it steps over whole children and reads Info's scale; on a Cluster it steps into it
// instead. Example: Timecode 5000 with the default scale gives 5000 × 1000000 = 5e9 ns, one mark
// of 5 s with track -1.
AnswerClock matroskaClock(Bytes bytes)
{
    AnswerClock clock;
    clock.container = AnswerClock::Container::matroska;
    // Ends the walk: needMore keeps waiting, while invalid means no clock (State::none). Either
    // way marks stays empty.
    const auto verdict = [&](Step step) {
        clock.state = step == Step::needMore ? State::needMore : State::none;
        return clock;
    };
    Element e;
    if (const Step s = readElement(bytes, 0, e); s != Step::ok) return verdict(s);
    if (e.unknownSize) return verdict(Step::invalid);
    if (!wholeIn(bytes, e)) return verdict(Step::needMore);
    std::size_t pos = e.data + e.size;
    if (const Step s = readElement(bytes, pos, e); s != Step::ok) return verdict(s);
    if (e.id != kSegment) return verdict(Step::invalid);
    uint64_t scale = 1000000;
    bool inCluster = false;
    // The Segment is entered at its data without a size check, so an unknown-size Segment is
    // walked like any other.
    for (pos = e.data;;) {
        if (const Step s = readElement(bytes, pos, e); s != Step::ok) return verdict(s);
        if (e.id == kCluster) {
            inCluster = true;
            // A Cluster is stepped into, even one of unknown size, so its children are read next.
            pos = e.data;
            continue;
        }
        if (inCluster && e.id == kClusterTimecode) {
            const auto ticks = unsignedValue(bytes, e);
            // No value: invalid if the element is whole or of unknown size (so not 1 to 8 bytes of
            // data), otherwise more bytes may complete it.
            if (!ticks) return verdict(wholeIn(bytes, e) || e.unknownSize ? Step::invalid : Step::needMore);
            // Refuses products past int64_t: with scale 1000000, ticks must stay at or below
            // 9223372036854.
            if (*ticks > uint64_t(std::numeric_limits<int64_t>::max()) / scale) return verdict(Step::invalid);
            clock.state = State::found;
            clock.marks.push_back({-1, int64_t(*ticks * scale)});
            return clock;
        }
        // A cluster's blocks before its timecode: a clock this reading cannot place.
        if (inCluster && (e.id == kSimpleBlock || e.id == kBlockGroup)) return verdict(Step::invalid);
        // Any other element must have a known size and lie wholly in the bytes before it can be
        // stepped over.
        if (e.unknownSize) return verdict(Step::invalid);
        if (!wholeIn(bytes, e)) return verdict(Step::needMore);
        // Only an Info met before the first Cluster sets the scale.
        if (!inCluster && e.id == kInfo) {
            const auto s = timecodeScale(bytes, e);
            if (!s) return verdict(Step::invalid);
            scale = *s;
        }
        pos = e.data + e.size;
    }
}

// The PTS a PES packet's header carries, when the payload starts one that has it.
std::optional<int64_t> pesTimestamp(Bytes payload)
{
    // Needs the 9 header bytes before the PTS plus the 5 PTS bytes; the start code prefix is 0 0
    // 1.
    if (payload.size() < 14 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1) return std::nullopt;
    // The optional header's first two bits must be 10 and the PTS flag must be set, else there is
    // no PTS to read.
    if ((payload[6] & 0xC0) != 0x80 || !(payload[7] & 0x80)) return std::nullopt;
    // The 33-bit PTS spans five bytes with marker bits between its pieces; the shifts drop them,
    // taking 3 bits, then 15, then 15.
    const Bytes p = payload.subspan(9);
    return (int64_t(p[0] >> 1) & 0x07) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 | int64_t(p[3]) << 7 |
        int64_t(p[4] >> 1);
}

AnswerClock transportClock(Bytes bytes)
{
    AnswerClock clock;
    clock.container = AnswerClock::Container::mpegts;
    // Only whole packets are read; a trailing partial packet waits for a later, longer call.
    for (std::size_t at = 0; bytes.size() - at >= kTsPacket; at += kTsPacket) {
        const Bytes packet = bytes.subspan(at, kTsPacket);
        // A packet without the sync byte ends the scan: marks found so far still count, and none
        // found means a stream this cannot follow.
        if (packet[0] != 0x47) {
            clock.state = clock.marks.empty() ? State::none : State::found;
            return clock;
        }
        const bool unitStart = packet[1] & 0x40;
        // The PID is 13 bits across bytes 1 and 2. The adaptation field control, bits 4-5 of byte
        // 3, says whether an adaptation field (2) and a payload (1) follow.
        const int pid = (packet[1] & 0x1F) << 8 | packet[2];
        const int adaptation = (packet[3] >> 4) & 0x03;
        std::size_t payload = 4;
        // The adaptation field's length byte and the field itself precede the payload; a length
        // reaching past the packet is skipped by the check below.
        if (adaptation & 0x02) payload += 1 + std::size_t(packet[4]);
        // Only a packet that starts a PES unit and carries payload can hold a PES header.
        if (!unitStart || !(adaptation & 0x01) || payload >= kTsPacket) continue;
        const auto pts = pesTimestamp(packet.subspan(payload));
        // Only each PID's first PTS is kept, in the order the PIDs first carry one.
        const bool known = std::any_of(clock.marks.begin(), clock.marks.end(), [&](auto& m) { return m.track == pid; });
        if (pts && !known) clock.marks.push_back({pid, *pts});
    }
    // Running out of whole packets with no PTS yet may still change with more bytes.
    clock.state = clock.marks.empty() ? State::needMore : State::found;
    return clock;
}

} // namespace

AnswerClock AnswerClock::read(std::span<const uint8_t> bytes)
{
    // A span shorter than the magic is compared over its own length only, so a matching prefix of
    // 1 to 3 bytes goes to matroskaClock, which asks for more.
    const std::size_t magic = std::min(bytes.size(), kEbmlMagic.size());
    // Empty input returns the default clock, whose state is needMore.
    if (bytes.empty()) return {};
    if (std::equal(bytes.begin(), bytes.begin() + std::ptrdiff_t(magic), kEbmlMagic.begin()))
        return matroskaClock(bytes);
    if (bytes[0] == 0x47) return transportClock(bytes);
    AnswerClock clock;
    clock.state = State::none;
    return clock;
}

bool AnswerClock::startsAgainWith(const AnswerClock& later, double toleranceSeconds) const
{
    // Only the later answer's first mark is matched, against this answer's mark for the same
    // track; a track this answer never showed gives false.
    if (state != State::found || later.state != State::found || container != later.container) return false;
    const Mark& first = later.marks.front();
    const auto mine = std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.track == first.track; });
    if (mine == marks.end()) return false;
    double seconds;
    if (container == Container::matroska) {
        // Matroska ticks are nanoseconds here.
        seconds = (double(first.ticks) - double(mine->ticks)) / 1e9;
    } else {
        // PTS wrap every 2^33 ticks: the difference is the nearer way round.
        int64_t d = ((first.ticks - mine->ticks) % kPtsWrap + kPtsWrap) % kPtsWrap;
        // Differences of half a wrap or more are taken as going backwards.
        if (d >= kPtsWrap / 2) d -= kPtsWrap;
        seconds = double(d) / 90000.0;
    }
    return std::fabs(seconds) <= toleranceSeconds;
}

} // namespace brisen
