/*
 * Tests HLSSegmentDecryptor's AES-128-CBC decryption against ciphertext from the reference
 * encryptor in the test support code. It also checks the failure cases and the failure message,
 * and how key URIs resolve against the playlist URL. Segments are MPEG-TS-shaped, so their sizes
 * fall on 16-byte boundaries and the padding is checked at a block boundary.
 */
#include "engine/IO/HLSIngest/HLSSegmentDecryptor.h"
#include "tests/support/AesReference.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using vezl::test::hlsSequenceIv;
using vezl::test::referenceAes128CbcEncrypt;

// A few MPEG-TS packets' worth of bytes, as a segment would hold.
Bytes tsLikeSegment(size_t packets)
{
    // Each 188-byte packet starts with 0x47, and the rest follows i * 7 so that blocks differ. 100
    // packets are 18800 bytes, which is 1175 blocks.
    Bytes b(packets * 188);
    for (size_t i = 0; i < b.size(); ++i) b[i] = (i % 188 == 0) ? 0x47 : static_cast<std::uint8_t>(i * 7);
    return b;
}

const Bytes key = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

} // namespace

TEST(HLSSegmentDecryptor, DecryptsSegmentWithSequenceNumberIv)
{
    const Bytes clear = tsLikeSegment(100);
    const Bytes ct = referenceAes128CbcEncrypt(clear, key, hlsSequenceIv(7));
    ASSERT_EQ(ct.size(), clear.size() + 16); // 18800 is whole blocks: a full padding block follows

    auto out = brisen::HLSSegmentDecryptor::decryptAES128CBC(ct, key, hlsSequenceIv(7));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, clear);
    // The neighbouring sequence number's IV garbles the first block only.
    auto wrongIv = brisen::HLSSegmentDecryptor::decryptAES128CBC(ct, key, hlsSequenceIv(8));
    ASSERT_TRUE(wrongIv.has_value());
    EXPECT_NE(Bytes(wrongIv->begin(), wrongIv->begin() + 16), Bytes(clear.begin(), clear.begin() + 16));
    // In CBC the IV is XORed only into the first block; every later block uses the preceding
    // ciphertext block, so those bytes must still match.
    EXPECT_EQ(Bytes(wrongIv->begin() + 16, wrongIv->end()), Bytes(clear.begin() + 16, clear.end()));
}

TEST(HLSSegmentDecryptor, FailsOnRaggedOrBadlyPaddedSegments)
{
    const Bytes ct = referenceAes128CbcEncrypt(tsLikeSegment(100), key, hlsSequenceIv(3));
    // The ciphertext is 18816 bytes; 18796 is not a multiple of 16, so decryption cannot proceed.
    const Bytes ragged(ct.begin(), ct.begin() + 18796);
    EXPECT_FALSE(brisen::HLSSegmentDecryptor::decryptAES128CBC(ragged, key, hlsSequenceIv(3)));
    // The message reports the sizes of key, IV and ciphertext, all in bytes.
    EXPECT_EQ(brisen::HLSSegmentDecryptor::failureReason(key.size(), 16, ragged.size()),
              "AES-128-CBC failed (key=16B iv=16B ct=18796B)");

    // Dropping the padding block leaves a last block of TS bytes, which is not valid padding.
    const Bytes unpadded(ct.begin(), ct.end() - 16);
    EXPECT_FALSE(brisen::HLSSegmentDecryptor::decryptAES128CBC(unpadded, key, hlsSequenceIv(3)));
    // Empty ciphertext has no padding block, and a 15-byte key is the wrong length; both must give
    // nullopt.
    EXPECT_FALSE(brisen::HLSSegmentDecryptor::decryptAES128CBC(Bytes{}, key, hlsSequenceIv(3)));
    EXPECT_FALSE(
        brisen::HLSSegmentDecryptor::decryptAES128CBC(ct, Bytes(key.begin(), key.end() - 1), hlsSequenceIv(3)));
}

TEST(HLSSegmentDecryptor, OnlyPaddingGivesEmptyClearBytes)
{
    // Empty clear bytes encrypt to one full padding block.
    const Bytes ct = referenceAes128CbcEncrypt(Bytes{}, key, hlsSequenceIv(0));
    ASSERT_EQ(ct.size(), 16u);
    auto out = brisen::HLSSegmentDecryptor::decryptAES128CBC(ct, key, hlsSequenceIv(0));
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->empty());
}

TEST(HLSSegmentDecryptor, ResolvesKeyUriAgainstPlaylist)
{
    const std::string playlist = "http://127.0.0.1:8080/live/chan/index.m3u8?token=a";
    // A relative URI resolves against the playlist's directory and drops the playlist's query,
    // ".." climbs one level, "/" keeps scheme, host and port, and "//" borrows the playlist's
    // scheme. A space or a line break gives nullopt.
    struct Case {
        const char* keyURI;
        std::optional<std::string> expected;
    } cases[] = {
        {"key.bin", "http://127.0.0.1:8080/live/chan/key.bin"},
        {"../keys/k1?x=1", "http://127.0.0.1:8080/live/keys/k1?x=1"},
        {"/k", "http://127.0.0.1:8080/k"},
        {"https://127.0.0.2/k", "https://127.0.0.2/k"},
        {"//127.0.0.2/k", "http://127.0.0.2/k"},
        {"key file.bin", std::nullopt},
        {"key\nfile", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(brisen::HLSSegmentDecryptor::keyURL(c.keyURI, playlist), c.expected) << c.keyURI;
    // A playlist URL that cannot be parsed gives nullopt even for a plain relative key URI.
    EXPECT_FALSE(brisen::HLSSegmentDecryptor::keyURL("key.bin", "not a url"));
}
