#pragma once
// TraktTokenBlob: one profile's Trakt tokens as the secret store keeps them: the JSON object
// {"accessToken", "refreshToken", "expiresAt", "username", "updatedAt"} (times in milliseconds
// since 1970). Bytes that lack a key or hold a wrong kind read as no blob at all.
#include "app/Data/Trakt/TraktTokenResponse.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vezl {

struct TraktTokenBlob {
    QString accessToken;
    QString refreshToken;
    std::int64_t expiresAt = 0;
    QString username; // empty when the user-name request failed
    std::int64_t updatedAt = 0;

    bool operator==(const TraktTokenBlob&) const = default;

    // expiresAt = (createdAt + expiresIn) * 1000; updatedAt = `nowMs`.
    static TraktTokenBlob from(const TraktTokenResponse& tokens, QString username, std::int64_t nowMs);

    QByteArray encode() const;
    static std::optional<TraktTokenBlob> decode(const QByteArray& bytes);
};

} // namespace vezl
