#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vezl::test {

// AES-128-CBC done by OpenSSL directly, as the reference the code under test must agree with.
// `pad` false leaves the last block as given, so a test can plant any padding bytes it likes.
inline std::vector<std::uint8_t> referenceAes128CbcEncrypt(const std::vector<std::uint8_t>& plain,
                                                           const std::vector<std::uint8_t>& key,
                                                           const std::vector<std::uint8_t>& iv, bool pad = true)
{
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
    EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
    std::vector<std::uint8_t> out(plain.size() + 16);
    int n = 0, tail = 0;
    EVP_EncryptUpdate(ctx.get(), out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &tail);
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

// The IV of an HLS key tag without one: eight zero bytes, then the big-endian sequence number.
inline std::vector<std::uint8_t> hlsSequenceIv(std::uint64_t sequence)
{
    std::vector<std::uint8_t> iv(16, 0);
    for (int i = 0; i < 8; ++i) iv[15 - i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    return iv;
}

} // namespace vezl::test
