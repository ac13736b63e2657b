#pragma once
// StrictObject: reads the members of one JSON object by the catalogue's strict rules.
//
// - the value must be an object; keys match exactly; unlisted keys are never looked at;
// - an optional member is absent when its key is missing or null; a required one must be there;
// - kinds are enforced: text only from strings, booleans only from booleans, doubles from any
//   number, integers from integral numbers that fit in 64 bits (7, 7.0 and 7e0, not 7.5),
//   lists only from arrays (one bad element fails the list), records only from objects.
// Every fault throws TmdbDecodeError naming the record and key. The kind rules and the lookup are
// the stores' record reader's (app/Domain/RecordJson.h); only the error differs.
#include "app/Data/Tmdb/TmdbDecodeError.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vezl {

namespace strict {

[[noreturn]] void fail(const std::string& where, const char* expected);

std::int64_t readInteger(const nlohmann::json& value, const std::string& where);
double readDouble(const nlohmann::json& value, const std::string& where);
bool readBool(const nlohmann::json& value, const std::string& where);
QString readText(const nlohmann::json& value, const std::string& where);

template <typename T>
struct IsList : std::false_type {
};
template <typename T>
struct IsList<std::vector<T>> : std::true_type {
};

// Reads one value of type T; records decode through their own `T::decode(json)`.
template <typename T>
T read(const nlohmann::json& value, const std::string& where)
{
    if constexpr (std::is_same_v<T, std::int64_t>) {
        return readInteger(value, where);
    } else if constexpr (std::is_same_v<T, double>) {
        return readDouble(value, where);
    } else if constexpr (std::is_same_v<T, bool>) {
        return readBool(value, where);
    } else if constexpr (std::is_same_v<T, QString>) {
        return readText(value, where);
    } else if constexpr (IsList<T>::value) {
        if (!value.is_array()) fail(where, "a list");
        T list;
        list.reserve(value.size());
        std::size_t index = 0;
        for (const auto& element : value) {
            list.push_back(read<typename T::value_type>(element, where + "[" + std::to_string(index++) + "]"));
        }
        return list;
    } else {
        return T::decode(value);
    }
}

} // namespace strict

class StrictObject {
public:
    // Throws TmdbDecodeError when `json` is not an object.
    StrictObject(const nlohmann::json& json, const char* record);

    template <typename T>
    std::optional<T> optional(const char* key) const
    {
        const nlohmann::json* value = find(key);
        if (!value) return std::nullopt;
        return strict::read<T>(*value, where(key));
    }

    template <typename T>
    T required(const char* key) const
    {
        const nlohmann::json* value = find(key);
        if (!value) strict::fail(where(key), "a value (required)");
        return strict::read<T>(*value, where(key));
    }

private:
    // The member's value, or null when the key is missing or holds JSON null.
    const nlohmann::json* find(const char* key) const;
    std::string where(const char* key) const;

    const nlohmann::json& m_json;
    const char* m_record;
};

} // namespace vezl
