/*
 * Implements the strict readers behind the stores' JSON records. The kind checks (textValue,
 * boolValue, numberValue, integralNumber) give nothing on a mismatch, and the to* functions turn
 * that into type_error 302, or out_of_range 406 for an unusable integer. The req* and opt*
 * functions first find the member through required or optional. A missing required member throws
 * out_of_range 403, while for an optional member a missing key and null both mean absent.
 */
#include "app/Domain/RecordJson.h"

#include <cmath>

namespace vezl::recordjson {

using nlohmann::json;

const json& required(const json& object, const char* key)
{
    // Checked first because find on a non-object returns end(), which would be misreported as a
    // missing member.
    requireObject(object);
    const auto it = object.find(key);
    if (it == object.end()) throw json::out_of_range::create(403, std::string("missing member ") + key, &object);
    return *it;
}

const json* optional(const json& object, const char* key)
{
    requireObject(object);
    const auto it = object.find(key);
    // Null counts as absent only here. required() returns a null member as it is, so the to*
    // reader then fails on its kind.
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

void requireObject(const json& value)
{
    if (!value.is_object()) throw json::type_error::create(302, "an object was expected", &value);
}

std::optional<QString> textValue(const json& value)
{
    if (!value.is_string()) return std::nullopt;
    // get_ref reads the stored string in place, without a copy into another std::string.
    return QString::fromStdString(value.get_ref<const std::string&>());
}

std::optional<bool> boolValue(const json& value)
{
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

std::optional<double> numberValue(const json& value)
{
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

QString toText(const json& value)
{
    if (auto text = textValue(value)) return *text;
    throw json::type_error::create(302, "text was expected", &value);
}

std::optional<std::int64_t> integralNumber(const json& value)
{
    // Tested before is_number_integer, which is also true for unsigned numbers. Values above
    // INT64_MAX, such as 18446744073709551615, give nothing.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 is the first double beyond the range; -2^63 itself fits.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

std::int64_t toInt64(const json& value)
{
    // A value that is not a number gets type_error 302, while a fractional or out-of-range number
    // gets out_of_range 406, so the two cases stay distinguishable.
    if (!value.is_number()) throw json::type_error::create(302, "a number was expected", &value);
    if (auto integer = integralNumber(value)) return *integer;
    throw json::out_of_range::create(406, "an integral number that fits in 64 bits was expected", &value);
}

double toDouble(const json& value)
{
    if (auto number = numberValue(value)) return *number;
    throw json::type_error::create(302, "a number was expected", &value);
}

bool toBool(const json& value)
{
    if (auto flag = boolValue(value)) return *flag;
    throw json::type_error::create(302, "a boolean was expected", &value);
}

QStringList toTextList(const json& value)
{
    // Every element must be text; one wrong element throws, and no partial list is returned.
    if (!value.is_array()) throw json::type_error::create(302, "an array was expected", &value);
    QStringList list;
    for (const auto& item : value) list.append(toText(item));
    return list;
}

QString reqText(const json& o, const char* k) { return toText(required(o, k)); }
std::int64_t reqInt64(const json& o, const char* k) { return toInt64(required(o, k)); }
double reqDouble(const json& o, const char* k) { return toDouble(required(o, k)); }
bool reqBool(const json& o, const char* k) { return toBool(required(o, k)); }

// A present member of the wrong kind still throws; only a missing or null member gives nothing.
std::optional<QString> optText(const json& o, const char* k)
{
    if (const auto* v = optional(o, k)) return toText(*v);
    return std::nullopt;
}

std::optional<std::int64_t> optInt64(const json& o, const char* k)
{
    if (const auto* v = optional(o, k)) return toInt64(*v);
    return std::nullopt;
}

std::optional<bool> optBool(const json& o, const char* k)
{
    if (const auto* v = optional(o, k)) return toBool(*v);
    return std::nullopt;
}

std::optional<QStringList> optTextList(const json& o, const char* k)
{
    if (const auto* v = optional(o, k)) return toTextList(*v);
    return std::nullopt;
}

// QString::toStdString encodes UTF-8, the encoding the JSON writer expects for strings.
std::string utf8(const QString& text) { return text.toStdString(); }

} // namespace vezl::recordjson
