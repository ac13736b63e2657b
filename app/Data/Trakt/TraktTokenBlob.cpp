/*
 * Builds, writes and reads the stored token record. from turns the seconds of a token answer into
 * an absolute expiry in milliseconds. decode needs all five keys and gives no blob for bad JSON,
 * nesting that is too deep, a missing key or a non-object.
 */
#include "app/Data/Trakt/TraktTokenBlob.h"

#include "app/Domain/BoundedJson.h"
#include "app/Domain/RecordJson.h"

#include <nlohmann/json.hpp>

namespace vezl {

TraktTokenBlob TraktTokenBlob::from(const TraktTokenResponse& tokens, QString username, std::int64_t nowMs)
{
    // The expiry is creation time plus lifetime, converted to milliseconds. For example, createdAt
    // 100 with expiresIn 50 gives (100 + 50) * 1000 = 150000.
    return {tokens.accessToken, tokens.refreshToken, (tokens.createdAt + tokens.expiresIn) * 1000, std::move(username),
            nowMs};
}

QByteArray TraktTokenBlob::encode() const
{
    const nlohmann::json object = {{"accessToken", accessToken.toStdString()},
                                   {"refreshToken", refreshToken.toStdString()},
                                   {"expiresAt", expiresAt},
                                   {"username", username.toStdString()},
                                   {"updatedAt", updatedAt}};
    return QByteArray::fromStdString(object.dump());
}

std::optional<TraktTokenBlob> TraktTokenBlob::decode(const QByteArray& bytes)
{
    try {
        const auto object = BoundedJson::parse(bytes);
        // Valid JSON that is not an object, such as an array, gives no blob without throwing.
        if (!object.is_object()) return std::nullopt;
        return TraktTokenBlob{recordjson::reqText(object, "accessToken"), recordjson::reqText(object, "refreshToken"),
                              recordjson::reqInt64(object, "expiresAt"), recordjson::reqText(object, "username"),
                              recordjson::reqInt64(object, "updatedAt")};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace vezl
