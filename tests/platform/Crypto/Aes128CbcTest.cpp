/*
 * Tests plat::Aes128Cbc::decrypt, which takes ciphertext, a key and an IV and returns the clear
 * bytes with their PKCS#7 padding removed, or no value when it refuses the input. Fixed vectors
 * check exact output. The reference encryptor from the test support checks round trips at lengths
 * around the 16-byte block edge. A table of wrong sizes and bad paddings must each yield no value.
 */
#include "platform/Crypto/Aes128Cbc.h"
#include "tests/support/AesReference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using vezl::test::hlsSequenceIv;
using vezl::test::referenceAes128CbcEncrypt;

// Reads two hex digits per byte and drops an odd final digit; a pair that is not hex makes
// std::stoi throw.
Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// This key and IV are shared by the first fixed vector and by the whole rejection table.
const Bytes nistKey = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes nistIv = fromHex("000102030405060708090a0b0c0d0e0f");

} // namespace

// Vectors made with `openssl enc -aes-128-cbc` (the first block is SP 800-38A's CBC vector).
TEST(Aes128Cbc, DecryptsKnownVectors)
{
    // Each case gives the key, the IV, the ciphertext and the clear text left after the padding is
    // stripped. The last case has empty clear text, because its single block holds nothing but
    // padding.
    struct Case {
        const char* name;
        Bytes key, iv, ciphertext, clear;
    } cases[] = {
        {"one block plus a padding block", nistKey, nistIv,
         fromHex("7649abac8119b246cee98e9b12e9197d8964e0b149c10b7b682e6e39aaeb731c"),
         fromHex("6bc1bee22e409f96e93d7e117393172a")},
        {"short text, IV from sequence 7", fromHex("000102030405060708090a0b0c0d0e0f"), hlsSequenceIv(7),
         fromHex("c3369b56a9211abd0860bf280948fa7a"), Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"one block of sixteen padding bytes", fromHex("000102030405060708090a0b0c0d0e0f"), hlsSequenceIv(7),
         fromHex("01e400fc345acd50ebe868420417e211"), Bytes{}},
    };
    for (const auto& c : cases) {
        auto clear = plat::Aes128Cbc::decrypt(c.ciphertext, c.key, c.iv);
        ASSERT_TRUE(clear.has_value()) << c.name;
        EXPECT_EQ(*clear, c.clear) << c.name;
    }
}

TEST(Aes128Cbc, RoundTripsEveryLengthAroundBlockEdges)
{
    const Bytes key = fromHex("00112233445566778899aabbccddeeff");
    // The lengths straddle the block size, plus one long buffer. 18800 is exactly 1175 blocks, so
    // like 0, 16 and 32 it gains a whole extra padding block. Each length also gets its own IV
    // from hlsSequenceIv(len).
    for (size_t len : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 18800u}) {
        Bytes plain(len);
        for (size_t i = 0; i < len; ++i) plain[i] = static_cast<std::uint8_t>(i * 31 + 7);
        const Bytes ct = referenceAes128CbcEncrypt(plain, key, hlsSequenceIv(len));
        // Padding always adds 1 to 16 bytes: length 15 gives 16 bytes, 16 gives 32, and 17 gives
        // 32.
        ASSERT_EQ(ct.size(), (len / 16 + 1) * 16);
        auto clear = plat::Aes128Cbc::decrypt(ct, key, hlsSequenceIv(len));
        ASSERT_TRUE(clear.has_value()) << len;
        EXPECT_EQ(*clear, plain) << len;
    }
}

TEST(Aes128Cbc, RefusesWrongSizesAndBadPadding)
{
    const Bytes key = nistKey, iv = nistIv;
    // 40 bytes pad to 48, which is three blocks, so cuts of this ciphertext give short or ragged
    // input under a valid key and IV.
    const Bytes good = referenceAes128CbcEncrypt(Bytes(40, 0x5a), key, iv);
    // Each of these 16-byte blocks is the last clear block the decryptor sees. A last byte of 0 or
    // 0x11 (17) is no valid pad length, and in mixedPadding a length of 3 claims bytes 13 to 15
    // while byte 13 is 2.
    Bytes lastByteZero(16, 0x41);
    lastByteZero[15] = 0x00;
    Bytes lastByteTooBig(16, 0x41);
    lastByteTooBig[15] = 0x11;
    Bytes mixedPadding(16, 0x41);
    mixedPadding[13] = 0x02;
    mixedPadding[14] = 0x03;
    mixedPadding[15] = 0x03;
    // The cases cover keys and IVs of other than 16 bytes and ciphertext that is empty, shorter
    // than a block or not whole blocks (18796 is 1174 blocks and 12 bytes), then the three bad
    // paddings.
    struct Case {
        const char* name;
        Bytes ciphertext, key, iv;
    } cases[] = {
        {"key of 15 bytes", good, Bytes(key.begin(), key.end() - 1), iv},
        {"key of 32 bytes", good, Bytes(32, 1), iv},
        {"IV of 15 bytes", good, key, Bytes(15, 0)},
        {"empty ciphertext", Bytes{}, key, iv},
        {"ciphertext shorter than a block", Bytes(good.begin(), good.begin() + 15), key, iv},
        {"ciphertext not whole blocks", Bytes(good.begin(), good.end() - 4), key, iv},
        {"18796 bytes", Bytes(18796, 0x33), key, iv},
        {"last byte 0", referenceAes128CbcEncrypt(lastByteZero, key, iv, false), key, iv},
        {"last byte 17", referenceAes128CbcEncrypt(lastByteTooBig, key, iv, false), key, iv},
        {"padding bytes disagree", referenceAes128CbcEncrypt(mixedPadding, key, iv, false), key, iv},
    };
    for (const auto& c : cases) EXPECT_FALSE(plat::Aes128Cbc::decrypt(c.ciphertext, c.key, c.iv).has_value()) << c.name;
}
