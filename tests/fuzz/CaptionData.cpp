// Arbitrary bytes as the payloads of a closed-caption stream: the first byte of each chunk says
// how long the chunk is and whether the decoder starts over first; every chunk is read as cc_data
// and its field-1 pairs are fed to one decoder. Whatever the decoder reports is a screen of at most
// 15 trimmed rows, never an empty display.
#include "engine/Decoder/CCDataParser.h"
#include "engine/Decoder/CEA608Decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void checkAction(const brisen::CEA608Decoder::Action& action)
{
    using Kind = brisen::CEA608Decoder::Action::Kind;
    if (action.kind == Kind::Clear) {
        if (!action.text.empty()) std::abort();
        return;
    }
    if (action.text.empty() || action.text.front() == ' ' || action.text.back() == ' ') std::abort();
    if (std::count(action.text.begin(), action.text.end(), '\n') >= brisen::CEA608Decoder::kRows) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    brisen::CEA608Decoder decoder;
    size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        if (control & 0x80) decoder.reset();
        const size_t length = std::min<size_t>(control & 0x7F, size - at);
        for (const auto& triplet : brisen::CCDataParser::parseCCDataTriplets(data + at, length)) {
            if (triplet.type != 0) continue;
            const auto actions = decoder.feed(triplet.data0, triplet.data1);
            if (actions.size() > 1) std::abort();
            for (const auto& action : actions) checkAction(action);
        }
        at += length;
    }
    return 0;
}
