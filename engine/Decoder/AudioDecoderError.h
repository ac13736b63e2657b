/*
 * An exception for a failed audio decoder open. It carries a Kind whose name becomes the what()
 * text, and two errors compare equal by kind alone.
 */
#pragma once

#include <stdexcept>

namespace brisen {

// Why an audio decoder could not open; the text is the case's name.
class AudioDecoderError : public std::runtime_error {
public:
    enum class Kind {
        noCodecParameters,
        unsupportedCodec,
        contextAllocationFailed,
        parameterCopyFailed,
        openFailed,
        formatDescriptionFailed
    };

    explicit AudioDecoderError(Kind kind)
        : std::runtime_error(toString(kind))
        , kind_(kind)
    {
    }
    Kind kind() const { return kind_; }
    // The message is ignored here, since it follows from the kind.
    bool operator==(const AudioDecoderError& other) const { return kind_ == other.kind_; }

    static const char* toString(Kind kind)
    {
        switch (kind) {
        case Kind::noCodecParameters: return "noCodecParameters";
        case Kind::unsupportedCodec: return "unsupportedCodec";
        case Kind::contextAllocationFailed: return "contextAllocationFailed";
        case Kind::parameterCopyFailed: return "parameterCopyFailed";
        case Kind::openFailed: return "openFailed";
        case Kind::formatDescriptionFailed: return "formatDescriptionFailed";
        }
        // Reached only for a value outside the listed kinds, such as one cast from an integer.
        return "?";
    }

private:
    Kind kind_;
};

} // namespace brisen
