#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace brisen {

// Why a sidecar subtitle file could not be decoded. The text is the case name, with the FFmpeg
// code in parentheses for the cases that carry one ("openFailed(code: -2)").
class SubtitleDecoderError : public std::runtime_error {
public:
    enum class Kind { openFailed, codecOpenFailed, noSubtitleStream, noDecoder };

    SubtitleDecoderError(Kind kind, int32_t code = 0);

    Kind kind() const { return kind_; }
    int32_t code() const { return code_; }

    static std::string describe(Kind kind, int32_t code);

private:
    Kind kind_;
    int32_t code_;
};

} // namespace brisen
