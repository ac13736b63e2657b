#pragma once
// ProfileRecord: one viewer profile. `pin` holds the salted hash of the profile's lock code
// ("pbkdf2$iterations$salt$hash"), never the code itself.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vezl {

struct ProfileRecord {
    QString id;
    QString name;
    QString avatarSymbol;
    std::uint32_t colorHex = 0; // 0xRRGGBB
    bool isKids = false;
    std::optional<QString> pin;
    std::int64_t updatedAt = 0; // milliseconds since 1970-01-01 UTC

    bool operator==(const ProfileRecord&) const = default;
};

// "pin" is left out when absent; every other member is required. A "colorHex" outside
// 0 ... 4294967295 is an error.
void to_json(nlohmann::json& json, const ProfileRecord& record);
void from_json(const nlohmann::json& json, ProfileRecord& record);

} // namespace vezl

template <>
struct std::hash<vezl::ProfileRecord> {
    std::size_t operator()(const vezl::ProfileRecord& record) const noexcept;
};
