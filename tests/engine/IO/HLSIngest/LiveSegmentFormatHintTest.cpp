/*
 * Tests the reading of a live HLS segment's first bytes: its kind from the leading bytes, the
 * demuxer hint and start timestamp chosen for the reader's role, the ID3 PRIV timestamp inside
 * packed audio, and the text and equality of HLSIngestError. The helpers build ID3v2 tags byte by
 * byte, so each malformed case differs from a good tag in one place. failure() turns a thrown
 * HLSIngestError into its kind, so refusals compare as values. Log captures check which outcomes
 * are logged and which stay silent.
 */
#include "engine/IO/HLSIngest/LiveSegmentFormatHint.h"

#include "engine/IO/HLSIngest/HLSIngestError.h"
#include "engine/IO/HLSIngest/LiveSegmentFormat.h"
#include "engine/IO/HLSIngest/PackedAudioID3.h"
#include "tests/engine/IO/HLSIngest/LiveHlsTestKit.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace brisen;
using Kind = HLSIngestError::Kind;
using vezl::test::hls::syncsafe;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole file as raw bytes; binary mode keeps every byte as stored.
Bytes fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Takes the left side by value and appends to that copy, so chains such as text(owner) + Bytes{0}
// + stamp build a new vector each step.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Big-endian, most significant byte first: 6 gives {0, 0, 0, 6}. ID3v2.3 frame sizes and extended
// header sizes use this form.
Bytes be32(std::uint32_t v)
{
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

const std::string kOwner = "com.apple.streaming.transportStreamTimestamp";

// A PRIV body is the owner string, a NUL terminator, then the stamp bytes.
Bytes privBody(const std::string& owner, const Bytes& stamp) { return text(owner) + Bytes{0} + stamp; }

// A 10-byte frame header (four-character id, four size bytes, two zero flag bytes), then the body.
// The size is syncsafe only for version 4 and plain big-endian otherwise.
Bytes frame(int version, std::string_view id, const Bytes& body)
{
    return text(id) + (version == 4 ? syncsafe(std::uint32_t(body.size())) : be32(std::uint32_t(body.size()))) +
        Bytes{0, 0} + body;
}

// An ID3v2 tag (header, `afterHeader` bytes such as an extended header, then `frames`), followed
// by an ADTS frame start as packed audio would be.
Bytes tag(int version, std::uint8_t flags, const Bytes& afterHeader, const Bytes& frames)
{
    // The header's syncsafe size counts only what follows the 10-byte header. The trailing ADTS
    // bytes lie outside the tag, as the audio after it would.
    const Bytes content = afterHeader + frames;
    return text("ID3") + Bytes{std::uint8_t(version), 0, flags} + syncsafe(std::uint32_t(content.size())) + content +
        Bytes{0xFF, 0xF1, 0x50, 0x80};
}

// The eight stamp bytes that the cases below expect to read as 123456.
const Bytes kStamp123456 = {0, 0, 0, 0, 0, 0x01, 0xE2, 0x40};

// nullopt when forFirstSegment returns normally; any exception other than HLSIngestError
// propagates out of the test.
std::optional<Kind> failure(const Bytes& bytes, LiveIngestRole role)
{
    try {
        LiveSegmentFormatHint::forFirstSegment(bytes, role);
    } catch (const HLSIngestError& e) {
        return e.kind();
    }
    return std::nullopt;
}

} // namespace

TEST(LiveSegmentFormat, ClassifiesByTheLeadingBytes)
{
    using F = LiveSegmentFormat;
    // One 0x47 byte is enough for a transport stream, and "ID3" for a tag. After 0xFF, only F0,
    // F1, F8 and F9 count as ADTS; F2 and FB, which have nonzero layer bits, do not. Empty or
    // too-short input yields nullopt.
    const std::pair<Bytes, std::optional<F>> cases[] = {
        {{}, std::nullopt},
        {{0x47}, F::transportStream},
        {{0xFF, 0xF1, 0x50}, F::rawADTS},
        {{0xFF, 0xF9}, F::rawADTS},
        {{0xFF, 0xF0}, F::rawADTS},
        {{0xFF, 0xF8}, F::rawADTS},
        {{0xFF, 0xF2}, std::nullopt},
        {{0xFF, 0xFB}, std::nullopt}, // MP3
        {{0xFF}, std::nullopt},
        {text("ID3"), F::id3Tagged},
        {text("ID"), std::nullopt},
        {text("\0\0\0\x18"
              "ftyp"),
         std::nullopt},
    };
    // The byte vector does not print readably, so its size labels a failing case.
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(classifyLiveSegment(bytes), expected) << bytes.size();
}

TEST(LiveSegmentFormatHint, DecidesRealSegmentsByTheReadersRole)
{
    vezl::test::EngineLogCapture log;
    const Bytes ts = fileBytes(vezl::test::mediaFixture("hls-ts").parent_path() / "seg000.ts");
    const Bytes packed = fileBytes(vezl::test::mediaFixture("packed-aac-id3.aac"));
    const Bytes adts = fileBytes(vezl::test::mediaFixture("adts.aac"));
    ASSERT_EQ(classifyLiveSegment(ts), LiveSegmentFormat::transportStream);
    ASSERT_EQ(classifyLiveSegment(packed), LiveSegmentFormat::id3Tagged);
    ASSERT_EQ(classifyLiveSegment(adts), LiveSegmentFormat::rawADTS);

    // A transport stream gets no start timestamp in either role; packed audio gets "aac" and the
    // PRIV timestamp.
    const LiveSegmentFormatHint mpegts{"mpegts", std::nullopt};
    EXPECT_EQ(LiveSegmentFormatHint::forFirstSegment(ts, LiveIngestRole::mainVideo), mpegts);
    EXPECT_EQ(LiveSegmentFormatHint::forFirstSegment(ts, LiveIngestRole::companionAudio), mpegts);
    EXPECT_EQ(LiveSegmentFormatHint::forFirstSegment(packed, LiveIngestRole::companionAudio),
              (LiveSegmentFormatHint{"aac", 123456}));
    // 123456 / 90000 = 1.37173 s, logged rounded to 1.372s.
    EXPECT_TRUE(
        log.has("[HLSIngest] packed-audio companion: ADTS AAC with ID3 PRIV timestamp 123456 (90 kHz, 1.372s)"));

    EXPECT_EQ(failure(packed, LiveIngestRole::mainVideo), Kind::unsupportedSegmentFormat);
    EXPECT_EQ(failure(adts, LiveIngestRole::mainVideo), Kind::unsupportedSegmentFormat);
    EXPECT_EQ(failure(text("#EXTM3U"), LiveIngestRole::companionAudio), Kind::unsupportedSegmentFormat);
    EXPECT_EQ(failure({0xFF, 0xF2, 0, 0}, LiveIngestRole::companionAudio), Kind::unsupportedSegmentFormat);
    // Only the success line above is logged; none of the four refusals adds a line.
    EXPECT_EQ(log.matching("[HLSIngest]").size(), 1u) << "refusals of an unknown kind say nothing";

    // In the companion role, raw ADTS is a different kind of refusal from an unknown format, and
    // it is logged.
    EXPECT_EQ(failure(adts, LiveIngestRole::companionAudio), Kind::demuxedAudioNotSupported);
    EXPECT_EQ(log.last("[HLSIngest]"),
              "[HLSIngest] packed-audio companion: raw ADTS first segment without the required leading ID3 tag, "
              "no program-clock timestamp to align on; failing fast for host fallback");
    // A well-formed tag whose only frame is TSSE: the tag is found but holds no PRIV timestamp.
    EXPECT_EQ(failure(tag(4, 0, {}, frame(4, "TSSE", text("Lavf"))), LiveIngestRole::companionAudio),
              Kind::demuxedAudioNotSupported);
    EXPECT_EQ(log.last("[HLSIngest]"),
              "[HLSIngest] packed-audio companion: first segment has no parsable "
              "\"com.apple.streaming.transportStreamTimestamp\" PRIV timestamp; cannot align to the program clock, "
              "failing fast for host fallback");

    // The stamp bytes 0,0,0,1,0,0,0,0 are 2^32 = 4294967296, and 4294967296 / 90000 = 47721.859 s.
    // This shows the value is not cut to 32 bits.
    const Bytes big = tag(4, 0, {}, frame(4, "PRIV", privBody(kOwner, {0, 0, 0, 1, 0, 0, 0, 0})));
    EXPECT_EQ(LiveSegmentFormatHint::forFirstSegment(big, LiveIngestRole::companionAudio),
              (LiveSegmentFormatHint{"aac", 4294967296}));
    EXPECT_TRUE(log.has(
        "[HLSIngest] packed-audio companion: ADTS AAC with ID3 PRIV timestamp 4294967296 (90 kHz, 47721.859s)"));
}

TEST(PackedAudioID3, FindsTheTimestampOnlyInAWellFormedTag)
{
    const Bytes good = frame(4, "PRIV", privBody(kOwner, kStamp123456));
    const Bytes padding(5000, 0);
    // FF FF FF FF 00 00 00 05 reads as 2^32 + 5 = 4294967301, since only bit 0 of the fourth byte
    // is kept. In the 4096-byte case, the TXXX frame takes 10 + 4090 bytes, so the good frame
    // starts at 10 + 4100 = 4110, past the limit.
    const std::tuple<const char*, Bytes, std::optional<std::int64_t>> cases[] = {
        {"v2.4 with one PRIV frame", tag(4, 0, {}, good), 123456},
        {"only the lowest bit of the fourth byte counts",
         tag(4, 0, {}, frame(4, "PRIV", privBody(kOwner, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 5}))), 4294967301},
        {"another owner first, then the right one",
         tag(4, 0, {}, frame(4, "PRIV", privBody("com.example.other", kStamp123456 + Bytes {1})) + frame(4, "TIT2", text("\x03x")) + good),
         123456},
        {"the right owner with 7 bytes is skipped",
         tag(4, 0, {}, frame(4, "PRIV", privBody(kOwner, {0, 0, 0, 0, 0, 0, 9})) + good), 123456},
        {"a body without a terminator", tag(4, 0, {}, frame(4, "PRIV", text(kOwner))), std::nullopt},
        {"v2.3 with plain frame sizes", tag(3, 0, {}, frame(3, "PRIV", privBody(kOwner, kStamp123456))), 123456},
        {"v2.3 extended header of size 6: frames at 20",
         tag(3, 0x40, be32(6) + Bytes(6, 0xEE), frame(3, "PRIV", privBody(kOwner, kStamp123456))), 123456},
        {"v2.4 extended header of size 0: frames at 16",
         tag(4, 0x40, syncsafe(0) + Bytes(2, 0x01), good), 123456},
        {"v2.4 extended header of size 12: frames at 22",
         tag(4, 0x40, syncsafe(12) + Bytes(8, 0x01), good), 123456},
        {"v2.2", tag(2, 0, {}, good), std::nullopt},
        {"unsynchronised", tag(4, 0x80, {}, good), std::nullopt},
        {"padding ends the frames", tag(4, 0, {}, Bytes(10, 0) + good), std::nullopt},
        {"a frame beyond the first 4096 bytes",
         tag(4, 0, {}, frame(4, "TXXX", Bytes(4090, 'x')) + good), std::nullopt},
        {"a frame running past the tag's end", [&] {
             Bytes t = tag(4, 0, {}, good);
             // Byte 9 is the last byte of the tag size, so the size shrinks by one below the
             // frames it holds.
             t[9] -= 1; // the tag ends one byte before the frame does
             return t;
         }(), std::nullopt},
        {"a frame size with bit 7 set", [&] {
             Bytes t = tag(4, 0, {}, good);
             // Byte 14 is the first size byte of the first frame, which must be syncsafe.
             t[10 + 4] = 0x80;
             return t;
         }(), std::nullopt},
        {"a zero frame size", tag(4, 0, {}, text("PRIV") + Bytes(6, 0) + good), std::nullopt},
        {"a tag size with bit 7 set", [&] {
             Bytes t = tag(4, 0, {}, good);
             // Byte 6 is the first byte of the tag size; bit 7 makes it not syncsafe.
             t[6] = 0x80;
             return t;
         }(), std::nullopt},
        {"truncated header", text("ID3\x04\0\0\0\0"), std::nullopt},
        {"no tag at all", Bytes {0xFF, 0xF1} + padding, std::nullopt},
    };
    for (const auto& [name, bytes, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(PackedAudioID3::transportStreamTimestamp90k(bytes), expected);
    }
}

TEST(PackedAudioID3, ReadsItsIntegersOnlyWhereFourBytesRemain)
{
    const Bytes b = {0x7F, 0x7F, 0x7F, 0x7F, 0x80};
    // Four 0x7F bytes give 28 set bits: 2^28 - 1.
    EXPECT_EQ(PackedAudioID3::syncsafe32(b, 0), (1u << 28) - 1);
    EXPECT_EQ(PackedAudioID3::syncsafe32(b, 1), std::nullopt); // bit 7 in the fourth byte
    EXPECT_EQ(PackedAudioID3::syncsafe32(b, 2), std::nullopt); // too few bytes
    EXPECT_EQ(PackedAudioID3::syncsafe32(b, 99), std::nullopt);
    // plain32 keeps bit 7, and on too few bytes it gives 0 rather than nullopt.
    EXPECT_EQ(PackedAudioID3::plain32(b, 1), 0x7F7F7F80u);
    EXPECT_EQ(PackedAudioID3::plain32(b, 2), 0u);
    EXPECT_EQ(PackedAudioID3::plain32(b, 99), 0u);
}

TEST(HLSIngestError, ReadsAsItsCaseAndComparesWithItsPayload)
{
    const std::pair<HLSIngestError, const char*> cases[] = {
        {HLSIngestError::playlistUnreachable(-1), "playlistUnreachable(-1)"},
        {HLSIngestError::playlistUnreachable(503), "playlistUnreachable(503)"},
        {HLSIngestError::playlistInvalid("no usable variant"), "playlistInvalid(no usable variant)"},
        {HLSIngestError::segmentDecryptFailed("key length 32 != 16"), "segmentDecryptFailed(key length 32 != 16)"},
        {HLSIngestError::encryptedNotSupported(), "encryptedNotSupported"},
        {HLSIngestError::unsupportedSegmentFormat(), "unsupportedSegmentFormat"},
        {HLSIngestError::ingestStalled(), "ingestStalled"},
        {HLSIngestError::demuxedAudioNotSupported(), "demuxedAudioNotSupported"},
    };
    // description() and what() give the same text: the case name, with its payload in parentheses
    // when it has one.
    for (const auto& [error, textOf] : cases) {
        EXPECT_EQ(error.description(), textOf);
        EXPECT_STREQ(error.what(), textOf);
    }
    // Equality compares the case and its payload: the same case with another status differs, and
    // so do different cases with the same text.
    EXPECT_FALSE(HLSIngestError::playlistUnreachable(404) == HLSIngestError::playlistUnreachable(503));
    EXPECT_FALSE(HLSIngestError::playlistInvalid("a") == HLSIngestError::segmentDecryptFailed("a"));
    EXPECT_EQ(HLSIngestError::ingestStalled(), HLSIngestError::ingestStalled());
}
