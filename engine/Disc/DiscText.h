#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brisen::DiscText {

// Names on disc images are outside bytes: decoding never fails, bad sequences become U+FFFD.
std::string decodeUTF8(const uint8_t* bytes, size_t count);
std::string decodeUTF16BE(const uint8_t* bytes, size_t count); // an odd last byte is dropped

// Exact text equality where canonically equivalent Unicode texts count as equal (NFC).
bool canonicallyEqual(const std::string& a, const std::string& b);

// Unicode upper case of a UTF-8 text.
std::string upper(const std::string& text);

// ["a", "b"]: how the disc log lines print a list of names.
std::string quotedList(const std::vector<std::string>& items);

} // namespace brisen::DiscText
