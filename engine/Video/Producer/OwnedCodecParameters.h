#pragma once

extern "C" {
#include <libavcodec/codec_par.h>
}

#include <memory>

namespace brisen {

// A copy of codec parameters that lives as long as its last holder: the session keeps one per
// configuration, and every producer built from that configuration holds it too, so a producer
// left running after a stop never reads freed parameters.
class OwnedCodecParameters {
public:
    // None when allocation or the copy fails.
    static std::shared_ptr<OwnedCodecParameters> copying(const AVCodecParameters* source);
    ~OwnedCodecParameters();
    OwnedCodecParameters(const OwnedCodecParameters&) = delete;
    OwnedCodecParameters& operator=(const OwnedCodecParameters&) = delete;

    AVCodecParameters* ptr() const { return ptr_; }

private:
    explicit OwnedCodecParameters(AVCodecParameters* ptr)
        : ptr_(ptr)
    {
    }
    AVCodecParameters* ptr_;
};

} // namespace brisen
