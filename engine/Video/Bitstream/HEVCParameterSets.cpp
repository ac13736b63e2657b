/*
 * Rebuilds an HEVC configuration record (hvcC) whose arrays are empty, using parameter sets found
 * in the stream's first packets, and splits any hvcC into its units. In the reader overload,
 * needsRebuild decides whether to act. collectUnits then scans each length-prefixed packet and
 * fills one slot per set type. The result is the source's 22-byte header followed by three
 * single-unit arrays. The demuxer overload only adapts demuxer reads to the reader shape.
 * parseHVCCParameterSets walks the array list with bounds checks and keeps whatever it read before
 * a damaged entry.
 */
#include "engine/Video/Bitstream/HEVCParameterSets.h"

#include "engine/Support/BigEndian.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/DemuxerError.h"

extern "C" {
#include <libavutil/error.h>
}

#include <array>
#include <memory>

namespace brisen {

namespace {

// The fixed hvcC fields before the array count byte, which sits at offset 22.
constexpr size_t kHeaderSize = 22;
constexpr int kVps = 32, kSps = 33, kPps = 34;

// Lets unique_ptr free the packet on every return path of the rebuild.
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Keeps the first VPS, SPS and PPS of a length-prefixed (4-byte) packet.
void collectUnits(const AVPacket* pkt, std::array<std::vector<uint8_t>, 3>& sets)
{
    size_t o = 0;
    const auto size = size_t(pkt->size);
    // Each unit is a 4-byte big-endian length followed by that many bytes; fewer than 4 bytes left
    // ends the scan.
    while (o + 4 <= size) {
        const uint32_t len = readBE32(pkt->data + o);
        // A zero length, or one running past the packet, ends the scan; the loop guard keeps size
        // - o - 4 from underflowing, e.g. size 20 and o 8 allow at most 8.
        if (len == 0 || len > size - o - 4) return;
        const uint8_t* unit = pkt->data + o + 4;
        // The HEVC NAL type is bits 1 to 6 of the first header byte, e.g. 0x42 gives 33 (SPS).
        const int type = (unit[0] >> 1) & 0x3F;
        // The slot index is type - 32, and only a slot still empty is filled, so a repeated set
        // keeps its first copy.
        if (type >= kVps && type <= kPps && sets[size_t(type - kVps)].empty())
            sets[size_t(type - kVps)].assign(unit, unit + len);
        o += 4 + len;
    }
}

// Byte 22 is the array count (0 means no sets in the record), and the low two bits of byte 21 give
// the NAL length size minus one; 3 matches the 4-byte prefixes collectUnits expects.
bool needsRebuild(const AVCodecParameters* par)
{
    return par->codec_id == AV_CODEC_ID_HEVC && par->extradata && size_t(par->extradata_size) > kHeaderSize &&
        par->extradata[22] == 0 && (par->extradata[21] & 3) == 3;
}

} // namespace

std::optional<std::vector<uint8_t>> HEVCParameterSets::rebuildWithInBandParameterSets(const PacketReader& readPacket,
                                                                                      int videoStreamIndex,
                                                                                      const AVCodecParameters* codecpar)
{
    if (!needsRebuild(codecpar)) return std::nullopt;
    std::array<std::vector<uint8_t>, 3> sets;
    // One packet is reused for every read and unreferenced after each one.
    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    if (!pkt) return std::nullopt;
    // At most kMaxPacketsRead reads; a negative reader result ends the search early.
    for (int read = 0; read < kMaxPacketsRead; ++read) {
        if (readPacket(pkt.get()) < 0) break;
        // Packets of other streams are read and dropped, so they are consumed too.
        if (pkt->stream_index == videoStreamIndex && pkt->data && pkt->size > 0) collectUnits(pkt.get(), sets);
        av_packet_unref(pkt.get());
        // Stops reading as soon as VPS, SPS and PPS are all held.
        if (!sets[0].empty() && !sets[1].empty() && !sets[2].empty()) break;
    }
    // The new record keeps the source's header bytes 0 to 21, then an array count of 3.
    std::vector<uint8_t> out(codecpar->extradata, codecpar->extradata + kHeaderSize);
    out.push_back(3);
    for (int i = 0; i < 3; ++i) {
        const auto& unit = sets[size_t(i)];
        // A missing set, or one the 16-bit length field cannot hold, leaves nothing to rebuild.
        if (unit.empty() || unit.size() > 0xFFFF) return std::nullopt;
        // Array header: top bit set plus the NAL type (0x80 + 33 = 0xA1 for the SPS), a unit count
        // of 1, then the 16-bit length, e.g. 300 bytes gives 0x01 0x2C.
        out.insert(out.end(), {uint8_t(0x80 + kVps + i), 0, 1, uint8_t(unit.size() >> 8), uint8_t(unit.size())});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

std::optional<std::vector<uint8_t>> HEVCParameterSets::rebuildWithInBandParameterSets(Demuxer& demuxer,
                                                                                      int videoStreamIndex,
                                                                                      const AVCodecParameters* codecpar)
{
    // Maps a packet that tests false to AVERROR_EOF and a DemuxerError to -1; both are negative,
    // so the rebuild loop stops on either.
    const auto read = [&demuxer](AVPacket* into) {
        try {
            DemuxerPacket packet = demuxer.readPacket();
            if (!packet) return int(AVERROR_EOF);
            // av_packet_move_ref hands the packet's buffers to `into` and leaves the source packet
            // blank.
            av_packet_move_ref(into, packet.get());
            return 0;
        } catch (const DemuxerError&) {
            return -1;
        }
    };
    return rebuildWithInBandParameterSets(read, videoStreamIndex, codecpar);
}

std::vector<std::vector<uint8_t>> HEVCParameterSets::parseHVCCParameterSets(std::span<const uint8_t> b)
{
    std::vector<std::vector<uint8_t>> units;
    // Fewer than 24 bytes cannot hold the 23 fixed bytes plus any array, so the result is empty.
    if (b.size() < 24) return units;
    const int arrays = b[22];
    size_t o = 23;
    for (int a = 0; a < arrays; ++a) {
        // Each array header is 3 bytes: the type byte (skipped here) and a 16-bit unit count; o
        // never passes the end, so the subtraction is safe.
        if (b.size() - o < 3) return units;
        const int count = b[o + 1] << 8 | b[o + 2];
        o += 3;
        for (int n = 0; n < count; ++n) {
            if (b.size() - o < 2) return units;
            const size_t len = size_t(b[o]) << 8 | b[o + 1];
            // A zero-length unit, or one overrunning the record, ends parsing; e.g. bytes A0 00 01
            // 00 18 at offset 23 yield one 24-byte unit starting at offset 28.
            if (len == 0 || len > b.size() - o - 2) return units;
            units.emplace_back(b.begin() + long(o + 2), b.begin() + long(o + 2 + len));
            o += 2 + len;
        }
    }
    return units;
}

} // namespace brisen
