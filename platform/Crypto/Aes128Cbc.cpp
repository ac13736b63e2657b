/*
 * Decrypts AES-128-CBC data with OpenSSL's EVP cipher in one pass. decrypt() lets through only
 * non-empty input made of whole blocks and hands it to decryptAll(). decryptAll() checks the key
 * and IV sizes, then runs one update and one final step, and returns the bytes only when every
 * step succeeded.
 */
#include "platform/Crypto/Aes128Cbc.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace plat {

namespace {

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// One pass over the whole input: the output is sized once (input + one block) and shrunk
// to what OpenSSL wrote, so a segment costs one allocation.
std::optional<std::vector<std::uint8_t>> decryptAll(std::span<const std::uint8_t> input,
                                                    std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv)
{
    if (key.size() != Aes128Cbc::keySize || iv.size() != Aes128Cbc::blockSize) return std::nullopt;
    // OpenSSL takes the length as an int and the buffer adds one block, so the input plus 16 must
    // fit in INT_MAX; anything larger gives no value instead of a narrowing cast.
    if (input.size() > static_cast<std::size_t>(INT_MAX) - Aes128Cbc::blockSize) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    // The last argument 0 selects decryption on this context.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), 0) != 1) return std::nullopt;
    // One block more than the input, the room OpenSSL asks for from an update call; 32 bytes of
    // ciphertext get a 48-byte buffer.
    std::vector<std::uint8_t> out(input.size() + Aes128Cbc::blockSize);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, input.data(), static_cast<int>(input.size())) != 1)
        return std::nullopt;
    int tail = 0;
    // The final step checks and strips the PKCS#7 padding and writes after what the update wrote,
    // so a bad last block fails here.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1) return std::nullopt;
    // Shrinks the buffer to the clear length: 32 bytes of ciphertext whose last block is all
    // padding end as 16 bytes.
    out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(tail));
    return out;
}

} // namespace

std::optional<std::vector<std::uint8_t>> Aes128Cbc::decrypt(std::span<const std::uint8_t> ciphertext,
                                                            std::span<const std::uint8_t> key,
                                                            std::span<const std::uint8_t> iv)
{
    if (ciphertext.empty() || ciphertext.size() % blockSize != 0) return std::nullopt;
    return decryptAll(ciphertext, key, iv);
}

} // namespace plat
