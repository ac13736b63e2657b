#pragma once
// HLSSegmentDecryptor: the AES-128 step of the live ingest, which turns a fetched segment into
// clear bytes before it is classified or handed to the demuxer.
//
// Pure functions on the calling thread (the ingest loop's). The reader's decryptSegment resolves
// the key URI with keyURL(), fetches the key through its own cached fetch, then calls
// decryptAES128CBC() and throws segmentDecryptFailed with failureReason() when it gives none.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brisen::HLSSegmentDecryptor {

// Clear bytes with the PKCS#7 padding removed, or none: key or IV not 16 bytes, ciphertext
// empty or not whole 16-byte blocks, bad padding. One decryption call over the whole segment.
std::optional<std::vector<std::uint8_t>> decryptAES128CBC(std::span<const std::uint8_t> ciphertext,
                                                          std::span<const std::uint8_t> key,
                                                          std::span<const std::uint8_t> iv);

// The key URI as written in the playlist, resolved against the media playlist's URL (an
// absolute URI stays as it is); none when it is not a valid URL reference, e.g. holds a space.
std::optional<std::string> keyURL(std::string_view keyURI, std::string_view playlistURL);

// "AES-128-CBC failed (key=16B iv=16B ct=18796B)".
std::string failureReason(std::size_t keyBytes, std::size_t ivBytes, std::size_t ciphertextBytes);

// The reason given when keyURL() has no value.
inline constexpr std::string_view unresolvableKeyReason = "unresolvable key URI";

} // namespace brisen::HLSSegmentDecryptor
