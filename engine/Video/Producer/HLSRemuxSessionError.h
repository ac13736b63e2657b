/*
 * Declares the remux session's exception, which carries a Kind next to the runtime_error text so
 * callers can branch without parsing messages.
 */
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace brisen {

// The remux session's errors; each text starts with the session's name.
class HLSRemuxSessionError : public std::runtime_error {
public:
    // Each Kind has exactly one named factory; those factories are the only way to build an error,
    // since the constructor is private.
    enum class Kind {
        openFailed,
        unsupportedCodec,
        unsupportedDVProfile,
        muxerInit,
        noVideoStream,
        zeroDuration,
        alreadyStarted,
        notStarted
    };

    static HLSRemuxSessionError openFailed(const std::string& reason);
    static HLSRemuxSessionError unsupportedCodec(uint32_t rawCodecID);
    static HLSRemuxSessionError unsupportedDVProfile(int profile, int compatID);
    static HLSRemuxSessionError muxerInit(const std::string& underlying);
    static HLSRemuxSessionError noVideoStream();
    static HLSRemuxSessionError zeroDuration();
    static HLSRemuxSessionError alreadyStarted();
    static HLSRemuxSessionError notStarted();

    Kind kind() const { return kind_; }
    // Returns a copy of the text what() gives.
    std::string description() const { return what(); }

private:
    HLSRemuxSessionError(Kind kind, const std::string& text)
        : std::runtime_error(text)
        , kind_(kind)
    {
    }
    Kind kind_;
};

} // namespace brisen
