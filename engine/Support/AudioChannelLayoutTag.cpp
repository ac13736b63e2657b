#include "engine/Support/AudioChannelLayoutTag.h"

#include <array>
#include <cstddef>

namespace brisen {

uint32_t audioChannelLayoutTag(int32_t channels)
{
    static constexpr std::array<uint32_t, 9> kLayouts{
        0,        // unused: 0 channels is discrete
        0x640001, // mono
        0x650002, // stereo
        0x710003, // MPEG 3.0 A
        0x6C0004, // quadraphonic
        0x750005, // MPEG 5.0 A
        0x790006, // MPEG 5.1 A
        0x7D0007, // MPEG 6.1 A
        0x7F0008, // MPEG 7.1 A
    };
    constexpr uint32_t kDiscreteInOrder = 0x930000;
    if (channels >= 1 && channels <= 8) return kLayouts[static_cast<size_t>(channels)];
    return kDiscreteInOrder | (static_cast<uint32_t>(channels) & 0xFFFF);
}

} // namespace brisen
