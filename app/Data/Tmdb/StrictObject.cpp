/*
 * Throwing wrappers around the shared record reader. Each read returns the recordjson value when
 * it has the wanted kind and otherwise throws TmdbDecodeError. The error names a dotted path such
 * as "Record.key[2]", which StrictObject builds from the record name and the key.
 */
#include "app/Data/Tmdb/StrictObject.h"

#include "app/Domain/RecordJson.h"

namespace vezl {

namespace strict {

// The message is the path, then ": expected ", then the kind, e.g. "Record.year: expected an
// integer".
void fail(const std::string& where, const char* expected) { throw TmdbDecodeError(where + ": expected " + expected); }

std::int64_t readInteger(const nlohmann::json& value, const std::string& where)
{
    if (auto integer = recordjson::integralNumber(value)) return *integer;
    // A number written as 7.0 or 7e0 is the integer 7; 7.5 or 2^63 is not an integer here.
    fail(where, value.is_number() ? "an integer that fits in 64 bits" : "an integer");
}

double readDouble(const nlohmann::json& value, const std::string& where)
{
    if (auto number = recordjson::numberValue(value)) return *number;
    fail(where, "a number");
}

bool readBool(const nlohmann::json& value, const std::string& where)
{
    if (auto flag = recordjson::boolValue(value)) return *flag;
    fail(where, "a boolean");
}

QString readText(const nlohmann::json& value, const std::string& where)
{
    if (auto text = recordjson::textValue(value)) return *text;
    fail(where, "text");
}

} // namespace strict

StrictObject::StrictObject(const nlohmann::json& json, const char* record)
    : m_json(json)
    , m_record(record)
{
    // Checked up front, so optional and required never look up keys in a value that is not an
    // object.
    if (!json.is_object()) strict::fail(record, "an object");
}

const nlohmann::json* StrictObject::find(const char* key) const { return recordjson::optional(m_json, key); }

// Joins the record and the key with a dot; list reads then append "[index]" for each element.
std::string StrictObject::where(const char* key) const { return std::string(m_record) + "." + key; }

} // namespace vezl
