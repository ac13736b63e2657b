#pragma once
// TraktDevicePoll: the outcome of one device-token poll. `tokens` is set only for `authorized`.
#include "app/Data/Trakt/TraktTokenResponse.h"

#include <optional>

namespace vezl {

struct TraktDevicePoll {
    enum class Outcome {
        authorized,  // 200: the user approved
        pending,     // 400: not yet
        slowDown,    // 429: poll less often
        denied,      // 418
        expired,     // 410
        invalidCode, // 404, 409
    };

    Outcome outcome = Outcome::pending;
    std::optional<TraktTokenResponse> tokens;

    bool operator==(const TraktDevicePoll&) const = default;
};

} // namespace vezl
