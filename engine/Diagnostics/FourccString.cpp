/*
 * Shifts each byte out from the top (by 24, 16, 8, then 0 bits) and replaces the prefilled "."
 * only for printable ASCII 32 to 126.
 */
#include "engine/Diagnostics/FourccString.h"

namespace brisen {

std::string fourccString(uint32_t code)
{
    std::string out(4, '.');
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>((code >> (24 - 8 * i)) & 0xFF);
        if (byte >= 32 && byte <= 126) out[static_cast<size_t>(i)] = static_cast<char>(byte);
    }
    return out;
}

} // namespace brisen
