#pragma once
// TraktTokenResponse: the answer of the token poll and of the refresh. Times in seconds.
#include <QString>

#include <cstdint>

namespace vezl {

class TraktJsonReader;

struct TraktTokenResponse {
    QString accessToken;
    QString refreshToken;
    std::int64_t expiresIn = 0;
    std::int64_t createdAt = 0; // seconds since 1970

    bool operator==(const TraktTokenResponse&) const = default;
    static TraktTokenResponse decode(const TraktJsonReader& in);
};

} // namespace vezl
