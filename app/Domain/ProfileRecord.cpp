/*
 * Writes and reads ProfileRecord as a JSON object through the recordjson helpers, and hashes it
 * member by member. from_json fills a local record and assigns it only after every member has
 * passed, so a throw leaves the caller's record as it was.
 */
#include "app/Domain/ProfileRecord.h"

#include "app/Domain/RecordJson.h"
#include "app/Domain/ValueHasher.h"

namespace vezl {

using namespace recordjson;

void to_json(nlohmann::json& json, const ProfileRecord& r)
{
    json = nlohmann::json::object();
    json["id"] = utf8(r.id);
    json["name"] = utf8(r.name);
    json["avatarSymbol"] = utf8(r.avatarSymbol);
    // The colour is written as a plain number; for example, 0x3366FF is written as 3368703.
    json["colorHex"] = r.colorHex;
    json["isKids"] = r.isKids;
    if (r.pin) json["pin"] = utf8(*r.pin);
    json["updatedAt"] = r.updatedAt;
}

void from_json(const nlohmann::json& json, ProfileRecord& record)
{
    ProfileRecord r;
    r.id = reqText(json, "id");
    r.name = reqText(json, "name");
    r.avatarSymbol = reqText(json, "avatarSymbol");
    const std::int64_t color = reqInt64(json, "colorHex");
    // Read as 64 bits first so that a negative or too-large value is refused before the narrowing
    // cast. For example, 4294967296 or -1 throws out_of_range 406.
    if (color < 0 || color > 0xFFFFFFFFll)
        throw nlohmann::json::out_of_range::create(406, "colour out of range", &json);
    r.colorHex = static_cast<std::uint32_t>(color);
    r.isKids = reqBool(json, "isKids");
    r.pin = optText(json, "pin");
    r.updatedAt = reqInt64(json, "updatedAt");
    record = std::move(r);
}

} // namespace vezl

std::size_t std::hash<vezl::ProfileRecord>::operator()(const vezl::ProfileRecord& r) const noexcept
{
    vezl::ValueHasher h;
    h.feed(r.id);
    h.feed(r.name);
    h.feed(r.avatarSymbol);
    // The 32-bit colour is widened to int64 before it is fed to the hasher.
    h.feed(std::int64_t(r.colorHex));
    h.feed(r.isKids);
    h.feed(r.pin);
    h.feed(std::int64_t(r.updatedAt));
    return h.result();
}
