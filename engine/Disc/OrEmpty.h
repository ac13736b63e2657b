#pragma once

#include "engine/Disc/DiscError.h"

namespace brisen {

// Runs a disc-structure step whose failure only means "not this kind of disc": a DiscError
// becomes the empty value of the step's result, anything else still propagates.
template <typename F>
auto orEmpty(F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const DiscError&) {
        return {};
    }
}

} // namespace brisen
