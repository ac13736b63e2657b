#pragma once
// TraktDeviceCode: the answer of the device-code request. `userCode` is what the user types at
// `verificationUrl`; the times are seconds.
#include <QString>

#include <cstdint>

namespace vezl {

class TraktJsonReader;

struct TraktDeviceCode {
    QString deviceCode;
    QString userCode;
    QString verificationUrl;
    std::int64_t expiresIn = 0;
    std::int64_t interval = 0;

    bool operator==(const TraktDeviceCode&) const = default;
    static TraktDeviceCode decode(const TraktJsonReader& in);
};

} // namespace vezl
