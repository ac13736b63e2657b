#pragma once

#include "engine/IO/IOReader.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace brisen {

// What the facade is asked to play: a URL the demuxer opens with its own readers, or any
// byte source with an optional FFmpeg input-format short name ("mpegts" ...; nothing lets
// FFmpeg probe).
class MediaSource {
public:
    struct Url {
        std::string url;
    };
    struct Custom {
        std::shared_ptr<IOReader> reader;
        std::optional<std::string> formatHint;
    };

    // Stands in for a custom source wherever a URL is shown.
    static constexpr const char* kCustomDisplayURL = "brisen-custom://source";

    static MediaSource url(std::string url) { return MediaSource(Url{std::move(url)}); }
    static MediaSource custom(std::shared_ptr<IOReader> reader, std::optional<std::string> formatHint = std::nullopt)
    {
        return MediaSource(Custom{std::move(reader), std::move(formatHint)});
    }

    bool isCustom() const { return std::holds_alternative<Custom>(value_); }
    const Url* asUrl() const { return std::get_if<Url>(&value_); }
    const Custom* asCustom() const { return std::get_if<Custom>(&value_); }

    // The source's URL, or the custom pseudo-URL.
    std::string displayURL() const { return isCustom() ? kCustomDisplayURL : std::get<Url>(value_).url; }

private:
    explicit MediaSource(std::variant<Url, Custom> value)
        : value_(std::move(value))
    {
    }

    std::variant<Url, Custom> value_;
};

} // namespace brisen
