#include "engine/IO/HLSIngest/HLSSegmentDecryptor.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encrypt(const Bytes& plain, const Bytes& key, const Bytes& iv)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
    Bytes out(plain.size() + 16);
    int n = 0, tail = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// RFC 8216's IV for a key tag without one: eight zero bytes, then the big-endian sequence number.
Bytes sequenceIv(std::uint64_t sequence)
{
    Bytes iv(16, 0);
    for (int i = 0; i < 8; ++i) iv[15 - i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    return iv;
}

// A few MPEG-TS packets' worth of bytes, as a segment would hold.
Bytes tsLikeSegment(size_t packets)
{
    Bytes b(packets * 188);
    for (size_t i = 0; i < b.size(); ++i) b[i] = (i % 188 == 0) ? 0x47 : static_cast<std::uint8_t>(i * 7);
    return b;
}

const Bytes key = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

} // namespace

TEST(HLSSegmentDecryptor, DecryptsSegmentWithSequenceNumberIv)
{
    const Bytes clear = tsLikeSegment(100);
    const Bytes ct = encrypt(clear, key, sequenceIv(7));
    ASSERT_EQ(ct.size(), clear.size() + 16); // 18800 is whole blocks: a full padding block follows

    auto out = brisen::HLSSegmentDecryptor::decryptAES128CBC(ct, key, sequenceIv(7));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, clear);
    // The neighbouring sequence number's IV garbles the first block only.
    auto wrongIv = brisen::HLSSegmentDecryptor::decryptAES128CBC(ct, key, sequenceIv(8));
    ASSERT_TRUE(wrongIv.has_value());
    EXPECT_NE(Bytes(wrongIv->begin(), wrongIv->begin() + 16), Bytes(clear.begin(), clear.begin() + 16));
    EXPECT_EQ(Bytes(wrongIv->begin() + 16, wrongIv->end()), Bytes(clear.begin() + 16, clear.end()));
}

TEST(HLSSegmentDecryptor, FailsOnRaggedOrBadlyPaddedSegments)
{
    const Bytes ct = encrypt(tsLikeSegment(100), key, sequenceIv(3));
    const Bytes ragged(ct.begin(), ct.begin() + 18796);
    EXPECT_FALSE(brisen::HLSSegmentDecryptor::decryptAES128CBC(ragged, key, sequenceIv(3)));
    EXPECT_EQ(brisen::HLSSegmentDecryptor::failureReason(key.size(), 16, ragged.size()),
              "AES-128-CBC failed (key=16B iv=16B ct=18796B)");

    // Dropping the padding block leaves a last block of TS bytes, which is not valid padding.
    const Bytes unpadded(ct.begin(), ct.end() - 16);
    EXPECT_FALSE(brisen::HLSSegmentDecryptor::decryptAES128CBC(unpadded, key, sequenceIv(3)));
    EXPECT_FALSE(brisen::HLSSegmentDecryptor::decryptAES128CBC(Bytes{}, key, sequenceIv(3)));
    EXPECT_FALSE(brisen::HLSSegmentDecryptor::decryptAES128CBC(ct, Bytes(key.begin(), key.end() - 1), sequenceIv(3)));
}

TEST(HLSSegmentDecryptor, OnlyPaddingGivesEmptyClearBytes)
{
    const Bytes ct = encrypt(Bytes{}, key, sequenceIv(0));
    ASSERT_EQ(ct.size(), 16u);
    auto out = brisen::HLSSegmentDecryptor::decryptAES128CBC(ct, key, sequenceIv(0));
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->empty());
}

TEST(HLSSegmentDecryptor, ResolvesKeyUriAgainstPlaylist)
{
    const std::string playlist = "http://127.0.0.1:8080/live/chan/index.m3u8?token=a";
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
    EXPECT_FALSE(brisen::HLSSegmentDecryptor::keyURL("key.bin", "not a url"));
}
