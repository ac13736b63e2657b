#pragma once
// HlsStreamResolveResult: one answer of a source lookup: the sources in the order to offer
// them, and an Arabic message for the user when there are none.
#include "app/Data/Streaming/HlsStreamSource.h"

#include <QString>

#include <optional>
#include <vector>

namespace vezl {

struct HlsStreamResolveResult {
    std::vector<HlsStreamSource> sources;
    std::optional<QString> errorMessage; // absent when sources were found

    bool operator==(const HlsStreamResolveResult&) const = default;
};

} // namespace vezl
