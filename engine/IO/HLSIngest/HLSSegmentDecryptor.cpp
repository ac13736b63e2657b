/*
 * Forwards decryption to the platform AES-128-CBC routine and key resolution to the platform
 * URL-reference resolver, so the ingest reader depends only on these three calls and the fixed
 * failure text.
 */
#include "engine/IO/HLSIngest/HLSSegmentDecryptor.h"

#include "platform/Crypto/Aes128Cbc.h"
#include "platform/Net/UrlReference.h"

namespace brisen::HLSSegmentDecryptor {

std::optional<std::vector<std::uint8_t>> decryptAES128CBC(std::span<const std::uint8_t> ciphertext,
                                                          std::span<const std::uint8_t> key,
                                                          std::span<const std::uint8_t> iv)
{
    return plat::Aes128Cbc::decrypt(ciphertext, key, iv);
}

std::optional<std::string> keyURL(std::string_view keyURI, std::string_view playlistURL)
{
    return plat::resolveUrlReference(playlistURL, keyURI);
}

// Only the sizes go into the reason, never the key or IV bytes.
std::string failureReason(std::size_t keyBytes, std::size_t ivBytes, std::size_t ciphertextBytes)
{
    return "AES-128-CBC failed (key=" + std::to_string(keyBytes) + "B iv=" + std::to_string(ivBytes) +
        "B ct=" + std::to_string(ciphertextBytes) + "B)";
}

} // namespace brisen::HLSSegmentDecryptor
