// Companion-service answers on their way into catalogue items and episode lists. The first byte
// picks the decoder (even: items, odd: episodes), the rest is the body. Decoding either gives a
// value or nothing; episode lists come numbered 1 to n.
#include "app/Data/Streaming/ArabicToonsResolver.h"

#include <cstdint>
#include <cstdlib>

using namespace vezl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const QByteArrayView body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0) {
        (void)ArabicToonsResolver::decodeItems(body);
        return 0;
    }
    if (const auto episodes = ArabicToonsResolver::decodeEpisodes(body)) {
        for (std::size_t i = 0; i < episodes->size(); ++i) {
            if ((*episodes)[i].number != static_cast<std::int64_t>(i + 1)) std::abort();
        }
    }
    return 0;
}
