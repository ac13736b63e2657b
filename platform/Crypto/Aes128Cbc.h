#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plat {

// AES-128 in CBC mode with PKCS#7 padding, over OpenSSL's EVP interface.
//
// Pure functions, safe on any thread. Every failure (key or IV not 16 bytes, empty input or
// input that is not whole blocks, bad padding, an OpenSSL error) gives no value: callers
// never see partially decrypted bytes. A wrong key is noticed only through the padding
// check, so a lucky last block lets garbage through; the format has no authentication.
class Aes128Cbc {
public:
    static constexpr std::size_t keySize = 16;
    static constexpr std::size_t blockSize = 16;

    // Clear bytes with the padding removed: 1 to 16 bytes shorter than `ciphertext`.
    static std::optional<std::vector<std::uint8_t>> decrypt(std::span<const std::uint8_t> ciphertext,
                                                            std::span<const std::uint8_t> key,
                                                            std::span<const std::uint8_t> iv);
};

} // namespace plat
