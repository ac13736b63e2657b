#include "app/Data/Tmdb/StrictObject.h"

#include <cmath>
#include <limits>

namespace vezl {

namespace strict {

void fail(const std::string& where, const char* expected)
{
    throw TmdbDecodeError(where + ": expected " + expected);
}

std::int64_t readInteger(const nlohmann::json& value, const std::string& where)
{
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail(where, "an integer that fits in 64 bits");
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        // A number written as 7.0 or 7e0 is still the integer 7; 7.5 is not an integer.
        const double d = value.get<double>();
        constexpr double lowest = -9223372036854775808.0; // -2^63, exactly representable
        if (!std::isfinite(d) || std::trunc(d) != d) fail(where, "an integer");
        if (d < lowest || d >= -lowest) fail(where, "an integer that fits in 64 bits");
        return static_cast<std::int64_t>(d);
    }
    fail(where, "an integer");
}

double readDouble(const nlohmann::json& value, const std::string& where)
{
    if (!value.is_number()) fail(where, "a number");
    return value.get<double>();
}

bool readBool(const nlohmann::json& value, const std::string& where)
{
    if (!value.is_boolean()) fail(where, "a boolean");
    return value.get<bool>();
}

QString readText(const nlohmann::json& value, const std::string& where)
{
    if (!value.is_string()) fail(where, "text");
    return QString::fromStdString(value.get_ref<const std::string&>());
}

} // namespace strict

StrictObject::StrictObject(const nlohmann::json& json, const char* record) : m_json(json), m_record(record)
{
    if (!json.is_object()) strict::fail(record, "an object");
}

const nlohmann::json* StrictObject::find(const char* key) const
{
    const auto it = m_json.find(key);
    if (it == m_json.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string StrictObject::where(const char* key) const
{
    return std::string(m_record) + "." + key;
}

} // namespace vezl
