#pragma once

#include <cstdint>

namespace brisen {

// The channel-layout tag (Core Audio numbering) that describes `channels` channels of decoded
// output: a fixed layout for 1 to 8 channels, else "discrete in order" with the count in the
// low 16 bits. Defined for non-negative counts.
uint32_t audioChannelLayoutTag(int32_t channels);

} // namespace brisen
