// Arbitrary bytes as a connection's stream of request heads: split at each empty line as the
// server does (a head is capped at 8192 bytes), parsed, and its path and query routed.
#include "engine/Network/HLSRequest.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view stream(reinterpret_cast<const char*>(data), size);
    while (!stream.empty()) {
        const auto end = brisen::HLSRequest::findHeadersTerminator(stream.substr(0, 8192 + 4));
        if (!end) break;
        const auto request = brisen::HLSRequest::parse(stream.substr(0, *end));
        stream.remove_prefix(*end);
        if (request.problem != brisen::HLSRequest::Problem::none) continue;
        // A routed request has a method and a path, and its path never holds the query.
        if (request.method.empty() || request.path.find('?') != std::string::npos) std::abort();
        const auto route = brisen::HLSRoute::resolve(request.path);
        (void)brisen::HLSRoute::parseHLSMsn(request.query);
        if (const auto subs = brisen::HLSRoute::parseSubsPath(request.path); subs && subs->ordinal < 0) std::abort();
        // A routed number is written the one way the playlists write it.
        if (const auto* seg = std::get_if<brisen::HLSRoute::MediaSegment>(&route);
            seg && request.path != "/seg" + std::to_string(seg->index) + ".mp4")
            std::abort();
        if (const auto msn = brisen::HLSRoute::parseHLSMsn(request.query); msn && *msn < 0) std::abort();
    }
    return 0;
}
