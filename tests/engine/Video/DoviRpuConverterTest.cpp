/*
 * Tests DoviRpuConverter::convertPacketToProfile81 on hand-built AVPackets whose payload is a run
 * of NAL units, each with a 4-byte big-endian length prefix. The expected bytes come from running
 * DoviRpu::convertToProfile81 on the same felRpu and serialising it again, so these tests check
 * only the packet-level splicing. That splicing means the enhancement-layer unit is dropped, the
 * RPU is replaced, and the other units, timestamps and flags are kept.
 */
#include "engine/Video/Bitstream/DoviRpuConverter.h"

#include "tests/engine/Video/DolbyVision/DoviTestRpus.h"

#include <gtest/gtest.h>

#include <memory>

using namespace brisen;
using Bytes = std::vector<uint8_t>;

namespace {

// This deleter lets PacketPtr release packets through av_packet_free, which takes a pointer to the
// pointer.
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

Bytes lengthPrefixed(std::initializer_list<Bytes> units)
{
    Bytes out;
    for (const auto& u : units) {
        // Each size is written as 32 bits big-endian; a 6-byte unit, for example, gets the prefix
        // 00 00 00 06.
        const auto n = uint32_t(u.size());
        out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

PacketPtr packetOf(const Bytes& bytes)
{
    PacketPtr p(av_packet_alloc());
    // The buffer is allocated with exactly bytes.size() bytes, which the copy then fills.
    av_new_packet(p.get(), int(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), p->data);
    // Distinct pts, dts and flags values let the tests confirm that conversion leaves them
    // untouched.
    p->pts = 1234;
    p->dts = 1200;
    p->flags = AV_PKT_FLAG_KEY;
    return p;
}

Bytes bytesOf(const AVPacket* p) { return Bytes(p->data, p->data + p->size); }

const Bytes kSlice = {0x26, 0x01, 0xAF, 0x10, 0x20, 0x30};  // IDR slice
const Bytes kElUnit = {0x7E, 0x01, 0x40, 0x01, 0x0C, 0x99}; // EL VPS inside UNSPEC63

} // namespace

TEST(DoviRpuConverter, DropsTheEnhancementLayerAndRewritesTheRpuAs81)
{
    const Bytes rpu = vezl::test::dovi::felRpu().writeUnspec62Nalu();
    auto expected = vezl::test::dovi::felRpu();
    ASSERT_TRUE(expected.convertToProfile81());
    auto packet = packetOf(lengthPrefixed({kSlice, kElUnit, rpu}));
    const int before = packet->size;
    ASSERT_TRUE(DoviRpuConverter::convertPacketToProfile81(packet.get()));
    EXPECT_EQ(bytesOf(packet.get()), lengthPrefixed({kSlice, expected.writeUnspec62Nalu()}));
    // The smaller size shows that the packet's size field is updated, not only its contents.
    EXPECT_LT(packet->size, before);
    EXPECT_EQ(packet->pts, 1234);
    EXPECT_EQ(packet->dts, 1200);
    EXPECT_EQ(packet->flags, AV_PKT_FLAG_KEY);
    // Converting the result again changes nothing: it is profile 8.1 already.
    const Bytes once = bytesOf(packet.get());
    ASSERT_TRUE(DoviRpuConverter::convertPacketToProfile81(packet.get()));
    EXPECT_EQ(bytesOf(packet.get()), once);
}

TEST(DoviRpuConverter, LeavesPacketsAloneWhenNothingChangesOrConversionFails)
{
    const Bytes rpu = vezl::test::dovi::felRpu().writeUnspec62Nalu();
    Bytes damaged = rpu;
    damaged[20] ^= 0x01; // the CRC no longer matches
    // The length prefix says 50 bytes but only two follow, so the last unit runs past the end of
    // the packet.
    const Bytes truncatedTail = {0, 0, 0, 50, 0x26, 0x01};

    struct Case {
        const char* name;
        Bytes in;
        bool result;
        // nullopt means the packet must come back byte for byte unchanged.
        std::optional<Bytes> out;
    };
    // Only the damaged RPU reports failure, and even then the packet is left as it was. A tail
    // truncated after an EL unit is the one case that changes bytes: the EL unit and the tail are
    // both dropped, leaving the slice alone. An EL unit with no RPU is left in place.
    const std::vector<Case> cases = {
        {"slice only", lengthPrefixed({kSlice}), true, std::nullopt},
        {"four bytes", {0, 0, 0, 0}, true, std::nullopt},
        {"damaged RPU", lengthPrefixed({kSlice, kElUnit, damaged}), false, std::nullopt},
        {"truncated tail, no RPU",
         [&] {
             auto b = lengthPrefixed({kSlice});
             b.insert(b.end(), truncatedTail.begin(), truncatedTail.end());
             return b;
         }(),
         true, std::nullopt},
        {"truncated tail after EL",
         [&] {
             auto b = lengthPrefixed({kSlice, kElUnit});
             b.insert(b.end(), truncatedTail.begin(), truncatedTail.end());
             return b;
         }(),
         true, lengthPrefixed({kSlice})},
        {"EL only", lengthPrefixed({kElUnit}), true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto packet = packetOf(c.in);
        EXPECT_EQ(DoviRpuConverter::convertPacketToProfile81(packet.get()), c.result) << c.name;
        EXPECT_EQ(bytesOf(packet.get()), c.out.value_or(c.in)) << c.name;
    }
    PacketPtr empty(av_packet_alloc());
    // A fresh packet has no data and size 0, and this still counts as success.
    EXPECT_TRUE(DoviRpuConverter::convertPacketToProfile81(empty.get()));
}
