/*
 * Gives each I/O error a fixed readable message, passed to runtime_error so what() returns it; a
 * value outside the three cases reads "Unknown I/O error".
 */
#include "engine/IO/AVIOReaderError.h"

namespace brisen {

AVIOReaderError::AVIOReaderError(Kind kind)
    : std::runtime_error(description(kind))
    , kind_(kind)
{
}

std::string AVIOReaderError::description(Kind kind)
{
    switch (kind) {
    case Kind::allocationFailed: return "Failed to allocate AVIO buffer";
    case Kind::noResponse: return "No response from server";
    case Kind::requestTimeout: return "Request timed out";
    }
    return "Unknown I/O error";
}

} // namespace brisen
