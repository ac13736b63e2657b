// URLs from playlists, add-ons and servers on their way into a log line.
#include "platform/Log/UrlRedaction.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    const std::string out = plat::redactUrl(url);
    // The query and fragment never survive, and no control character reaches the log.
    if (out.find_first_of("?#") != std::string::npos) std::abort();
    for (char c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    }
    (void)plat::redactUrl(QString::fromUtf8(url.data(), qsizetype(url.size())));
    return 0;
}
