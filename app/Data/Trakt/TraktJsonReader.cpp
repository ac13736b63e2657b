/*
 * Indexes one JSON object by camel-case key when the reader is built, then serves lookups from
 * that index. find treats a null member like a missing one. Failures name the member by its
 * snake-case path, built from the reader's own path. The readers leave kind checks to recordjson
 * and throw TraktDecodeError when they fail.
 */
#include "app/Data/Trakt/TraktJsonReader.h"

#include "app/Data/Trakt/TraktJson.h"
#include "app/Domain/RecordJson.h"

namespace vezl {

TraktJsonReader::TraktJsonReader(const nlohmann::json& value, std::string path)
    : m_path(std::move(path))
{
    // A reader built without a path reports itself as "$".
    if (!value.is_object()) failAt(m_path.empty() ? "$" : m_path, "is not an object");
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Two keys meeting on one camel-case name: the first one seen stays.
        m_members.try_emplace(TraktJson::camelCase(it.key()), &it.value());
    }
}

const nlohmann::json* TraktJsonReader::find(const char* field) const
{
    const auto it = m_members.find(field);
    // Null counts as absent, so optional returns nothing and required throws "is missing".
    if (it == m_members.end() || it->second->is_null()) return nullptr;
    return it->second;
}

std::string TraktJsonReader::pathOf(const char* field) const
{
    const std::string key = TraktJson::snakeCase(field);
    // Paths are rebuilt in snake case, so field "watchedAt" under "$[2]" reports as
    // "$[2].watched_at", whatever key spelling the answer used.
    return m_path.empty() ? key : m_path + "." + key;
}

void TraktJsonReader::fail(const char* field, const char* what) const { failAt(pathOf(field), what); }

void TraktJsonReader::failAt(const std::string& path, const std::string& what)
{
    throw TraktDecodeError(path + " " + what);
}

std::int64_t TraktJsonReader::readInteger(const nlohmann::json& value, const std::string& path)
{
    const auto number = recordjson::integralNumber(value);
    if (!number) failAt(path, "is not an integer");
    return *number;
}

double TraktJsonReader::readDouble(const nlohmann::json& value, const std::string& path)
{
    const auto number = recordjson::numberValue(value);
    if (!number) failAt(path, "is not a number");
    return *number;
}

QString TraktJsonReader::readText(const nlohmann::json& value, const std::string& path)
{
    const auto text = recordjson::textValue(value);
    if (!text) failAt(path, "is not a string");
    return *text;
}

TraktTime TraktJsonReader::readDate(const nlohmann::json& value, const std::string& path)
{
    if (!value.is_string()) failAt(path, "is not a string");
    const auto& text = value.get_ref<const std::string&>();
    const auto date = TraktJson::parseDate(text);
    // The date message joins the path and the offending text with a colon, unlike the other
    // failures.
    if (!date) throw TraktDecodeError(path + ": " + TraktJson::unparseableDate(text));
    return *date;
}

} // namespace vezl
