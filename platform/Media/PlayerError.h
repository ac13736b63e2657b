#pragma once

#include <string>

namespace plat {

// A failure as the player reports it. `domain` is the GStreamer error domain ("stream",
// "resource", "core", "library") or "missing-plugin"; `code` is the domain's code, or one of
// the player's own codes below; `description` is the readable text, prefixed so callers that
// look for keywords ("network", "decode", "404") find them; `debug` is GStreamer's detail.
struct PlayerError {
    // Codes of our own for start-up failures that mean the media cannot be shown at all.
    static constexpr int missingDecoder = -12001;
    static constexpr int notNegotiated = -12002;
    static constexpr int missingPlugin = -12003;

    // The media cannot be shown on this machine at all: callers treat it as a start-up
    // display rejection and may fall back to another rendition.
    bool isDisplayRejection() const { return code == missingDecoder || code == notNegotiated || code == missingPlugin; }

    // "domain/code 'description'", as log lines quote it.
    std::string logText() const { return domain + "/" + std::to_string(code) + " '" + description + "'"; }

    std::string domain;
    int code = 0;
    std::string description;
    std::string debug;

    bool operator==(const PlayerError&) const = default;
};

} // namespace plat
