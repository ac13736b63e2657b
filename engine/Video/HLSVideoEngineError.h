/*
 * Declares the session error type: a runtime_error that also carries a Kind, so callers can branch
 * on the cause without parsing text. Instances come only from the static factories because the
 * constructor is private.
 */
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace brisen {

// The remux session's errors; each text starts with the session's name.
class HLSVideoEngineError : public std::runtime_error {
public:
    // One value per factory, in the same order as the factories.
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

    static HLSVideoEngineError openFailed(const std::string& reason);
    static HLSVideoEngineError unsupportedCodec(uint32_t rawCodecID);
    static HLSVideoEngineError unsupportedDVProfile(int profile, int compatID);
    static HLSVideoEngineError muxerInit(const std::string& underlying);
    static HLSVideoEngineError noVideoStream();
    static HLSVideoEngineError zeroDuration();
    static HLSVideoEngineError alreadyStarted();
    static HLSVideoEngineError notStarted();

    Kind kind() const { return kind_; }
    // Returns a std::string copy of the what() text.
    std::string description() const { return what(); }

private:
    HLSVideoEngineError(Kind kind, const std::string& text)
        : std::runtime_error(text)
        , kind_(kind)
    {
    }
    Kind kind_;
};

} // namespace brisen
