/*
 * Decodes a token answer. The access token, refresh token, lifetime and creation time, all in
 * seconds, are each read as required fields.
 */
#include "app/Data/Trakt/TraktTokenResponse.h"

#include "app/Data/Trakt/TraktJsonReader.h"

namespace vezl {

TraktTokenResponse TraktTokenResponse::decode(const TraktJsonReader& in)
{
    return {in.required<QString>("accessToken"), in.required<QString>("refreshToken"),
            in.required<std::int64_t>("expiresIn"), in.required<std::int64_t>("createdAt")};
}

} // namespace vezl
