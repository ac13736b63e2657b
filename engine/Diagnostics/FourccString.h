#pragma once

#include <cstdint>
#include <string>

namespace brisen {

// Four-character code, most significant byte first; bytes outside printable ASCII show as ".".
std::string fourccString(uint32_t code);

} // namespace brisen
