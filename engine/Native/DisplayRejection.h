#pragma once

#include <string>

namespace brisen {

// A start-up failure of the native host's item that means the stream cannot be shown here at
// all (no decoder, formats that cannot be negotiated, a missing plugin), reported apart from
// an ordinary failure so the facade can fall back to the media playlist. `code` is the
// player's own code (plat::PlayerError::missingDecoder, notNegotiated, missingPlugin);
// `message` is the text that would otherwise have been the failure message.
struct DisplayRejection {
    int code = 0;
    std::string message;

    bool operator==(const DisplayRejection&) const = default;
};

} // namespace brisen
