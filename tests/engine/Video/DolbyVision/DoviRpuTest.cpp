/*
 * Tests the Dolby Vision RPU toolkit: the CRC, NAL escaping, the RPU parser and writer, conversion
 * to profile 8.1, and the configuration record. Reference RPUs come from the minimalRpu, felRpu
 * and melRpu builders and from the fixed kMinimalNal bytes. Most tests write an RPU, parse it
 * back, and compare values or bytes. Two helpers read the stored CRC out of a payload and build
 * four bytes that force a chosen CRC, which lets one test place a start code inside the CRC.
 */
#include "engine/Video/Bitstream/DolbyVision/DoviBitWriter.h"
#include "engine/Video/Bitstream/DolbyVision/DoviConfigRecord.h"
#include "engine/Video/Bitstream/DolbyVision/DoviCrc32.h"
#include "engine/Video/Bitstream/DolbyVision/DoviNalFraming.h"
#include "engine/Video/Bitstream/DolbyVision/DoviRpu.h"

#include "tests/engine/Video/DolbyVision/DoviTestRpus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brisen::dovi;
using namespace vezl::test::dovi;

namespace {

using Bytes = std::vector<uint8_t>;

// The minimal profile 8.1 RPU of the reference document (identity mapping, no blocks), as
// a complete NAL unit.
const Bytes kMinimalNal = {0x7c, 0x01, 0x19, 0x08, 0x09, 0x08, 0x40, 0x61, 0x36, 0x50, 0x6f, 0x00, 0x3f, 0xf8, 0x01,
                           0xff, 0xc0, 0x0f, 0xff, 0xd0, 0x00, 0x00, 0x08, 0x00, 0x00, 0x06, 0x80, 0x00, 0x00, 0x40,
                           0x00, 0x00, 0x34, 0x00, 0x00, 0x03, 0x02, 0x00, 0x00, 0x03, 0x01, 0xa2, 0x56, 0x60, 0x00,
                           0x03, 0x5e, 0xa2, 0x56, 0x6f, 0x9f, 0xce, 0xb1, 0xc2, 0x56, 0x64, 0x4c, 0xa0, 0x00, 0x00,
                           0x10, 0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x03, 0x01,
                           0xc3, 0x62, 0x24, 0x30, 0x18, 0x60, 0xa5, 0xe3, 0x08, 0xe0, 0x51, 0x40, 0x00, 0x00, 0x1a,
                           0x63, 0xe5, 0xaf, 0xff, 0xf0, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00,
                           0x06, 0x02, 0x00, 0xf8, 0x0e, 0x15, 0x40, 0x8d, 0xbc, 0x0b, 0xc1, 0x80};

// The payload ends with four CRC bytes and one final byte, so the CRC sits at n-5 to n-2 in
// big-endian order; the payload needs at least five bytes.
uint32_t crcOf(const Bytes& payload)
{
    const size_t n = payload.size();
    return uint32_t(payload[n - 5]) << 24 | uint32_t(payload[n - 4]) << 16 | uint32_t(payload[n - 3]) << 8 |
        payload[n - 2];
}

// Four bytes that, appended to `data`, make the CRC-32/MPEG-2 of the whole equal `target`.
Bytes crcForcingTail(const Bytes& data, uint32_t target)
{
    // Builds the MSB-first table for polynomial 0x04C11DB7, the polynomial CRC-32/MPEG-2 uses.
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = c & 0x80000000u ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    // Run four zero bytes backwards from the target: the register the tail must produce.
    uint32_t reg = target;
    // Feeding a zero byte shifts the register left by eight and XORs in one table entry, so the
    // new low byte is that entry's low byte. Matching it finds the entry, and the shift is undone,
    // with the index restoring the lost top byte.
    for (int step = 0; step < 4; ++step) {
        uint32_t index = 0;
        while ((table[index] & 0xFF) != (reg & 0xFF)) ++index;
        reg = ((reg ^ table[index]) >> 8) | (index << 24);
    }
    // Feeding four bytes is the same as XOR-ing them into the register and then feeding four
    // zeros. So the data's CRC XOR the wanted register gives the tail. This relies on doviCrc32
    // having no final XOR, as CRC-32/MPEG-2 does not.
    const uint32_t tail = doviCrc32(data) ^ reg;
    return {uint8_t(tail >> 24), uint8_t(tail >> 16), uint8_t(tail >> 8), uint8_t(tail)};
}

} // namespace

TEST(DoviCrc32, MatchesTheCheckValue)
{
    const std::string text = "123456789";
    // 0x0376E6E7 is the standard CRC-32/MPEG-2 check value over the nine ASCII digits.
    EXPECT_EQ(doviCrc32({reinterpret_cast<const uint8_t*>(text.data()), text.size()}), 0x0376E6E7u);
}

TEST(DoviNalFraming, EscapesEveryZeroRunUpToTheLastByteAndUndoesIt)
{
    struct Case {
        Bytes payload, escaped;
    };
    // A 0x03 goes in after each pair of zero bytes that is followed by a byte up to 0x03. Six
    // zeros get two escapes, and the final pair stays as it is since no byte follows it. 00 00 04
    // needs no escape because 0x04 is above 0x03.
    const std::vector<Case> cases = {
        {{0xD8, 0x00, 0x00, 0x01, 0x80}, {0xD8, 0x00, 0x00, 0x03, 0x01, 0x80}},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00}},
        {{0x60, 0x00, 0x03, 0x5e}, {0x60, 0x00, 0x03, 0x5e}}, // one zero: the 03 is data
        {{0x00, 0x00, 0x04}, {0x00, 0x00, 0x04}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DoviNalFraming::escape(c.payload), c.escaped);
        EXPECT_EQ(DoviNalFraming::unescape(c.escaped), c.payload);
    }
}

TEST(DoviRpu, WritesTheMinimalProfile81RpuByteForByteAndReadsItBack)
{
    // The writer must reproduce the reference NAL exactly, and parsing that NAL must give back an
    // equal RPU.
    EXPECT_EQ(minimalRpu().writeUnspec62Nalu(), kMinimalNal);
    std::string error;
    const auto parsed = DoviRpu::parseUnspec62Nalu(kMinimalNal, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(*parsed, minimalRpu());
    EXPECT_EQ(parsed->profile(), 8);
    EXPECT_TRUE(parsed->dm->cmv29Blocks.empty());
    EXPECT_FALSE(parsed->dm->cmv40Blocks);
}

TEST(DoviRpu, RebuildsTheFelWorkedExampleAndConvertsItAsModeTwo)
{
    DoviRpu rpu = felRpu();
    const Bytes before = rpu.writePayload();
    // Size and CRC pin the FEL example before conversion; the NAL is two leading bytes plus 380
    // more.
    EXPECT_EQ(before.size(), 365u);
    EXPECT_EQ(crcOf(before), 0xB8F29D82u);
    EXPECT_EQ(rpu.writeUnspec62Nalu().size(), 2u + 380u);
    EXPECT_EQ(rpu.profile(), 7);
    EXPECT_FALSE(rpu.isMEL());

    // Conversion shrinks the payload from 365 to 150 bytes and changes the profile from 7 to 8.
    ASSERT_TRUE(rpu.convertToProfile81());
    const Bytes after = rpu.writePayload();
    EXPECT_EQ(after.size(), 150u);
    EXPECT_EQ(crcOf(after), 0x6860E552u);
    EXPECT_EQ(rpu.writeUnspec62Nalu().size(), 2u + 160u);
    EXPECT_EQ(rpu.profile(), 8);
    // Header and identity mapping now match the minimal 8.1 RPU up to the DM ids.
    const Bytes minimal = minimalRpu().writePayload();
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 37, minimal.begin()));
}

TEST(DoviRpu, MelKeepsItsMappingAndAnyNonZeroNlqValueMakesItFel)
{
    DoviRpu mel = melRpu();
    ASSERT_TRUE(mel.isMEL());
    // The curves are copied before conversion so the test can check that a MEL source keeps them.
    const auto curves = mel.mapping->curves;
    ASSERT_TRUE(mel.convertToProfile81());
    EXPECT_EQ(mel.mapping->curves, curves);
    EXPECT_FALSE(mel.header.nlqCoded());
    // The converted RPU reads back as profile 8 with the source's curves.
    const auto back = DoviRpu::parseUnspec62Nalu(mel.writeUnspec62Nalu());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->profile(), 8);
    EXPECT_EQ(back->mapping->curves, curves);

    // Twelve variants each set one of four NLQ fields to a non-zero value in one of three
    // components. Any one of these makes the RPU FEL, and conversion then replaces every curve
    // with identity(10).
    for (int component = 0; component < 3; ++component) {
        for (int field = 0; field < 4; ++field) {
            DoviRpu fel = melRpu();
            auto& n = fel.mapping->nlq[size_t(component)];
            if (field == 0) n.nlqOffset = 1;
            if (field == 1) n.vdrInMax.fraction = 1;
            if (field == 2) n.linearDeadzoneSlope.integer = 1;
            if (field == 3) n.linearDeadzoneThreshold.fraction = 5;
            EXPECT_FALSE(fel.isMEL()) << component << "/" << field;
            ASSERT_TRUE(fel.convertToProfile81());
            for (const auto& curve : fel.mapping->curves) EXPECT_EQ(curve, DoviCurve::identity(10));
        }
    }
}

TEST(DoviRpu, ConvertingProfile81ChangesNoByte)
{
    // Parsing and rewriting an RPU that is already 8.1 must return the reference bytes unchanged.
    auto rpu = DoviRpu::parseUnspec62Nalu(kMinimalNal);
    ASSERT_TRUE(rpu);
    ASSERT_TRUE(rpu->convertToProfile81());
    EXPECT_EQ(rpu->writeUnspec62Nalu(), kMinimalNal);
}

TEST(DoviRpu, RoundTripsWhatOurWriterProducesWithBlocksInCodedOrder)
{
    std::vector<DoviRpu> rpus = {felRpu(), melRpu()};
    // CM v2.9 and v4.0 blocks, extra bytes and two trailing zero bytes make sure every optional
    // part is written and read.
    DoviRpu withV40 = minimalRpu();
    withV40.dm->cmv29Blocks = {block(6, 8, {{1000, 16}, {1, 16}, {1000, 16}, {400, 16}}),
                               block(1, 5, {{0, 12}, {2873, 12}, {1060, 12}})}; // unsorted on purpose
    withV40.dm->cmv40Blocks = std::vector{block(11, 4, {{1, 8}, {0x10, 8}}), block(254, 2, {{0, 8}, {2, 8}}),
                                          block(200, 3, {{0xABCDEF, 24}})}; // unknown level 200
    withV40.remaining = {0x12, 0x00, 0x00, 0x00};
    withV40.trailingZeroBytes = 2;
    rpus.push_back(withV40);
    // An RPU that reuses a previous one by id carries no mapping, and it must round-trip as well.
    DoviRpu prev = minimalRpu();
    prev.header.usePrevVdrRpu = true;
    prev.header.prevVdrRpuId = 3;
    prev.mapping.reset();
    rpus.push_back(prev);

    for (const auto& rpu : rpus) {
        const Bytes nal = rpu.writeUnspec62Nalu();
        std::string error;
        const auto parsed = DoviRpu::parseUnspec62Nalu(nal, &error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(*parsed, rpu);
        // Writing the parsed copy must give identical bytes, not merely an equal value.
        EXPECT_EQ(parsed->writeUnspec62Nalu(), nal);
    }
}

TEST(DoviRpu, ConversionKeepsUnknownExtensionBlocksVerbatim)
{
    DoviRpu rpu = felRpu();
    // Level 254 and the unknown level 77 must survive a parse, a conversion and another write
    // unchanged.
    rpu.dm->cmv40Blocks = std::vector{block(254, 2, {{0, 8}, {2, 8}}), block(77, 6, {{0x1234567, 29}})};
    const auto blocks = rpu.dm->cmv29Blocks;
    const auto v40 = rpu.dm->cmv40Blocks;
    auto parsed = DoviRpu::parseUnspec62Nalu(rpu.writeUnspec62Nalu());
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(parsed->convertToProfile81());
    const auto back = DoviRpu::parseUnspec62Nalu(parsed->writeUnspec62Nalu());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dm->cmv29Blocks, blocks);
    EXPECT_EQ(back->dm->cmv40Blocks, v40);
}

TEST(DoviRpu, EscapesACrcThatEndsInAStartCode)
{
    // Extra bytes before the CRC steer it; the leading 0x80 reads as an empty CM v4.0 count, so
    // they stay extra bytes.
    DoviRpu rpu = minimalRpu();
    rpu.remaining = {0x80};
    Bytes payload = rpu.writePayload();
    // The CRC covers the payload from its second byte up to the CRC itself, so the first byte and
    // the last five bytes are left out.
    const Bytes data(payload.begin() + 1, payload.end() - 5);
    // The forced CRC D8 00 00 01 contains a zero pair followed by 01, which the NAL must escape
    // with 0x03 before the final 0x80.
    const Bytes tail = crcForcingTail(data, 0xD8000001u);
    rpu.remaining.insert(rpu.remaining.end(), tail.begin(), tail.end());
    payload = rpu.writePayload();
    ASSERT_EQ(crcOf(payload), 0xD8000001u);
    const Bytes nal = rpu.writeUnspec62Nalu();
    const Bytes escapedTail = {0xD8, 0x00, 0x00, 0x03, 0x01, 0x80};
    EXPECT_TRUE(std::equal(escapedTail.begin(), escapedTail.end(), nal.end() - 6));
    const auto back = DoviRpu::parseUnspec62Nalu(nal);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, rpu);
}

TEST(DoviRpu, RefusesDamagedRpusWithAReason)
{
    struct Case {
        std::string name;
        Bytes nal;
    };
    std::vector<Case> cases;
    // Each case writes a valid FEL RPU with one edit and a correct CRC, so only the edit can cause
    // the refusal.
    const auto written = [](auto edit) {
        DoviRpu rpu = felRpu();
        edit(rpu);
        return rpu.writeUnspec62Nalu();
    };
    cases.push_back({"short", {0x7c, 0x01, 0x19, 0x08, 0x80}});
    // Truncating at 60 bytes, changing the last byte, flipping a bit covered by the CRC, and
    // changing the first or third byte each damage the fixed reference.
    cases.push_back({"truncated", Bytes(kMinimalNal.begin(), kMinimalNal.begin() + 60)});
    Bytes noStop = kMinimalNal;
    noStop.back() = 0x81;
    cases.push_back({"no stop byte", noStop});
    Bytes badCrc = kMinimalNal;
    badCrc[40] ^= 0x10;
    cases.push_back({"wrong CRC", badCrc});
    Bytes wrongType = kMinimalNal;
    wrongType[0] = 0x7e;
    cases.push_back({"type 63", wrongType});
    Bytes wrongPrefix = kMinimalNal;
    wrongPrefix[2] = 0x18;
    cases.push_back({"prefix", wrongPrefix});
    cases.push_back({"ten pivots", written([](DoviRpu& r) {
                         r.mapping->curves[0].pivots.assign(10, 100);
                         r.mapping->curves[0].pieces.assign(9, DoviCurve::identity(10).pieces[0]);
                     })});
    cases.push_back({"mmr order 3", written([](DoviRpu& r) {
                         r.mapping->curves[1].pieces[0].mmrOrderMinus1 = 3;
                         r.mapping->curves[1].pieces[0].mmrCoef.push_back({});
                     })});
    cases.push_back(
        {"linear interpolation", written([](DoviRpu& r) { r.mapping->curves[0].pieces[0].linearInterpFlag = true; })});
    cases.push_back({"short L1 block", written([](DoviRpu& r) { r.dm->cmv29Blocks[0] = block(1, 2, {}); })});
    cases.push_back({"rpu type", written([](DoviRpu& r) { r.header.rpuType = 3; })});
    cases.push_back({"absurd block count", written([](DoviRpu& r) {
                         r.dm->cmv29Blocks.clear();
                         r.remaining = {0x00, 0x00, 0x01, 0xff}; // read as a huge count, never reached
                         r.dm->sourceDiagonal = 42;
                     })});
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(DoviRpu::parseUnspec62Nalu(c.nal, &error)) << c.name;
        // Each refusal must also explain itself through error.
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(DoviRpu, RefusesToConvertProfilesOtherThanFiveSevenAndEight)
{
    DoviRpu p4 = felRpu();
    // Setting vdrBitDepthMinus8 to 6 makes profile() report 4, a profile that conversion refuses.
    p4.header.vdrBitDepthMinus8 = 6;
    ASSERT_EQ(p4.profile(), 4);
    const DoviRpu before = p4;
    std::string error;
    EXPECT_FALSE(p4.convertToProfile81(&error));
    // A refused conversion must leave the RPU exactly as it was.
    EXPECT_EQ(p4, before);
    EXPECT_NE(error.find("Invalid profile"), std::string::npos);

    DoviRpu p5 = minimalRpu();
    // Profile 0 with full-range video and a three-pivot first curve is reported as profile 5;
    // conversion replaces that curve with identity(10).
    p5.header.vdrRpuProfile = 0;
    p5.header.blVideoFullRange = true;
    p5.mapping->curves[0].pivots = {0, 512, 511};
    p5.mapping->curves[0].pieces.push_back(p5.mapping->curves[0].pieces[0]);
    ASSERT_EQ(p5.profile(), 5);
    ASSERT_TRUE(p5.convertToProfile81());
    EXPECT_EQ(p5.profile(), 8);
    EXPECT_EQ(p5.mapping->curves[0], DoviCurve::identity(10));
}

TEST(DoviConfigRecord, RewritesProfile7Level6To81AndChangesTheBoxType)
{
    const Bytes p7 = {0x01, 0x00, 0x0E, 0x37, 0x60};
    // These five bytes parse to profile 7, level 6, an enhancement layer present and compatibility
    // 6, stored in a dvcC box.
    const auto record = DoviConfigRecord::fromBytes(p7);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->profile, 7);
    EXPECT_EQ(record->level, 6);
    EXPECT_TRUE(record->elPresent);
    EXPECT_EQ(record->blSignalCompatibilityId, 6);
    EXPECT_EQ(record->boxType(), "dvcC");

    const auto p81 = record->convertedToProfile81();
    const auto bytes = p81.toBytes();
    const Bytes expected = {0x01, 0x00, 0x10, 0x35, 0x10};
    // After conversion the first five bytes must match and the rest must be zero, and the box type
    // changes to dvvC.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    EXPECT_TRUE(std::all_of(bytes.begin() + 5, bytes.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(p81.boxType(), "dvvC");
    const auto box = p81.box();
    // The 32-byte box carries its four-character type at bytes 4 to 7, right after the size field.
    ASSERT_EQ(box.size(), 32u);
    EXPECT_EQ(std::string(box.begin() + 4, box.begin() + 8), "dvvC");

    const auto ffmpeg = record->toFFmpegRecord();
    // Converting to FFmpeg's record form and back must give an equal record. Seven bytes of FFmpeg
    // form and three raw bytes are refused.
    EXPECT_EQ(DoviConfigRecord::fromFFmpegRecord(ffmpeg), record);
    EXPECT_FALSE(DoviConfigRecord::fromFFmpegRecord(Bytes(7, 1)));
    EXPECT_FALSE(DoviConfigRecord::fromBytes(Bytes(3, 1)));
}
