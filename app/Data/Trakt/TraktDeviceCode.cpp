/*
 * Builds the device-code answer from one Trakt object; every member is required, so a missing or
 * null one throws TraktDecodeError.
 */
#include "app/Data/Trakt/TraktDeviceCode.h"

#include "app/Data/Trakt/TraktJsonReader.h"

namespace vezl {

TraktDeviceCode TraktDeviceCode::decode(const TraktJsonReader& in)
{
    return {in.required<QString>("deviceCode"), in.required<QString>("userCode"),
            in.required<QString>("verificationUrl"), in.required<std::int64_t>("expiresIn"),
            in.required<std::int64_t>("interval")};
}

} // namespace vezl
