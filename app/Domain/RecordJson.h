#pragma once
// Strict reading and compact writing of the records the local stores keep as JSON.
// A required member that is missing, or any member of the wrong kind, throws
// nlohmann::json::exception; null counts as absent for optional members; unknown members are
// ignored. Integers accept an integral number (7, 7.0, 7e0) that fits in 64 bits and refuse
// a fraction.
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace vezl::recordjson {

const nlohmann::json& required(const nlohmann::json& object, const char* key);
// Nothing when the member is missing or null.
const nlohmann::json* optional(const nlohmann::json& object, const char* key);

// The kind rules of every strict JSON reader here (the stores' records and the catalogue's wire
// models, which differ only in the error they raise). Each gives nothing for a value of another
// kind: text only from a string, a boolean only from a boolean, a double from any number.
std::optional<QString> textValue(const nlohmann::json& value);
std::optional<bool> boolValue(const nlohmann::json& value);
std::optional<double> numberValue(const nlohmann::json& value);
// The number as a 64-bit integer when it is integral and fits (7, 7.0, 7e0); nothing for a
// fraction, a non-finite or out-of-range number, or a value that is not a number.
std::optional<std::int64_t> integralNumber(const nlohmann::json& value);

QString toText(const nlohmann::json& value);
std::int64_t toInt64(const nlohmann::json& value);
double toDouble(const nlohmann::json& value);
bool toBool(const nlohmann::json& value);
QStringList toTextList(const nlohmann::json& value);

QString reqText(const nlohmann::json& object, const char* key);
std::int64_t reqInt64(const nlohmann::json& object, const char* key);
double reqDouble(const nlohmann::json& object, const char* key);
bool reqBool(const nlohmann::json& object, const char* key);
std::optional<QString> optText(const nlohmann::json& object, const char* key);
std::optional<std::int64_t> optInt64(const nlohmann::json& object, const char* key);
std::optional<bool> optBool(const nlohmann::json& object, const char* key);
std::optional<QStringList> optTextList(const nlohmann::json& object, const char* key);

std::string utf8(const QString& text);
// Rejects a non-object with a type error, for records and maps.
void requireObject(const nlohmann::json& value);

} // namespace vezl::recordjson
