/*
 * Renders the error's text once, at construction, so what() returns a pointer into a member that
 * lives as long as the error.
 */
#include "engine/Disc/DiscError.h"

namespace brisen {

DiscError::DiscError(Kind kind, std::string payload)
    : kind_(kind)
    , payload_(std::move(payload))
{
    rendered_ = toString();
}

std::string DiscError::toString() const
{
    switch (kind_) {
    case Kind::directoryNotFound: return "directoryNotFound(\"" + payload_ + "\")";
    case Kind::malformed: return "malformed(\"" + payload_ + "\")";
    case Kind::notISO9660: return "notISO9660";
    case Kind::notUDF: return "notUDF";
    }
    // Reached only for a kind value outside the enum.
    return "malformed";
}

} // namespace brisen
