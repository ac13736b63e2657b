#pragma once

#include "engine/Support/RawNames.h"

#include <optional>
#include <string_view>

namespace brisen {

// The video's transfer characteristic as the HLS VIDEO-RANGE attribute names it.
enum class HLSVideoRange { sdr, pq, hlg };

inline constexpr RawNames::Table<HLSVideoRange, 3> kHLSVideoRangeNames{
    {{HLSVideoRange::sdr, "SDR"}, {HLSVideoRange::pq, "PQ"}, {HLSVideoRange::hlg, "HLG"}}};

inline std::string_view toRaw(HLSVideoRange range) { return RawNames::toRaw(kHLSVideoRangeNames, range, "SDR"); }

inline std::optional<HLSVideoRange> hlsVideoRangeFromRaw(std::string_view raw)
{
    return RawNames::fromRaw(kHLSVideoRangeNames, raw);
}

} // namespace brisen
