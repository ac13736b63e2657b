// Percent-encoded text and URL references from playlists, add-ons and pasted links.
#include "platform/Net/PercentEncoding.h"
#include "platform/Net/UrlReference.h"

#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const QString text = QString::fromUtf8(input.data(), qsizetype(input.size()));
    (void)plat::PercentEncoding::decode(text);
    for (auto set :
         {plat::PercentEncoding::CharacterSet::urlQueryAllowed, plat::PercentEncoding::CharacterSet::alphanumerics}) {
        const auto encoded = plat::PercentEncoding::encode(text, set);
        // Encoding is lossless: decoding gives the text back.
        if (encoded && plat::PercentEncoding::decode(*encoded) != text) std::abort();
    }
    // First line: the base; the rest: the reference.
    const auto cut = input.find('\n');
    if (cut != std::string_view::npos) {
        const auto resolved = plat::resolveUrlReference(input.substr(0, cut), input.substr(cut + 1));
        if (resolved && resolved->find_first_of(std::string_view(" \r\n\t\0", 5)) != std::string::npos) std::abort();
    }
    return 0;
}
