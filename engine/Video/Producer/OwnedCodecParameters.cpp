/*
 * Copies codec parameters into a shared holder whose destructor frees the copy once the last
 * holder drops it.
 */
#include "engine/Video/Producer/OwnedCodecParameters.h"

namespace brisen {

std::shared_ptr<OwnedCodecParameters> OwnedCodecParameters::copying(const AVCodecParameters* source)
{
    if (!source) return nullptr;
    AVCodecParameters* copy = avcodec_parameters_alloc();
    if (!copy) return nullptr;
    // On a failed copy the fresh allocation is freed before returning none.
    if (avcodec_parameters_copy(copy, source) < 0) {
        avcodec_parameters_free(&copy);
        return nullptr;
    }
    return std::shared_ptr<OwnedCodecParameters>(new OwnedCodecParameters(copy));
}

OwnedCodecParameters::~OwnedCodecParameters() { avcodec_parameters_free(&ptr_); }

} // namespace brisen
