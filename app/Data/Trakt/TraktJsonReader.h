#pragma once
// TraktJsonReader: reads one JSON object of a Trakt answer by field name.
//
// Keys are matched after their conversion to camel case. A required member that is missing or
// null throws TraktDecodeError, so does a member of the wrong kind (text only from strings,
// integers only from integral numbers that fit in 64 bits, doubles from any number, lists only
// from arrays, records only from objects) and a date in neither accepted form; an optional
// member that is missing or null is absent. Unknown keys are ignored. Records decode through
// their own static `decode(const TraktJsonReader&)`.
#include "app/Data/Trakt/TraktDecodeError.h"
#include "app/Data/Trakt/TraktTime.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vezl {

class TraktJsonReader {
public:
    // Throws TraktDecodeError when `value` is not an object.
    TraktJsonReader(const nlohmann::json& value, std::string path = {});

    template <typename T>
    T required(const char* field) const
    {
        const nlohmann::json* value = find(field);
        if (!value) fail(field, "is missing");
        return read<T>(*value, pathOf(field));
    }

    template <typename T>
    std::optional<T> optional(const char* field) const
    {
        const nlohmann::json* value = find(field);
        if (!value) return std::nullopt;
        return read<T>(*value, pathOf(field));
    }

    // A whole document: `T` from an object, or a list of them from an array.
    template <typename T>
    static T document(const nlohmann::json& value)
    {
        return read<T>(value, "$");
    }

private:
    template <typename T>
    struct IsList : std::false_type {
    };
    template <typename T>
    struct IsList<std::vector<T>> : std::true_type {
    };

    template <typename T>
    static T read(const nlohmann::json& value, const std::string& path)
    {
        if constexpr (std::is_same_v<T, std::int64_t>) {
            return readInteger(value, path);
        } else if constexpr (std::is_same_v<T, double>) {
            return readDouble(value, path);
        } else if constexpr (std::is_same_v<T, QString>) {
            return readText(value, path);
        } else if constexpr (std::is_same_v<T, TraktTime>) {
            return readDate(value, path);
        } else if constexpr (IsList<T>::value) {
            if (!value.is_array()) failAt(path, "is not a list");
            T list;
            list.reserve(value.size());
            for (std::size_t i = 0; i < value.size(); ++i)
                list.push_back(read<typename T::value_type>(value[i], path + "[" + std::to_string(i) + "]"));
            return list;
        } else {
            return T::decode(TraktJsonReader(value, path));
        }
    }

    static std::int64_t readInteger(const nlohmann::json& value, const std::string& path);
    static double readDouble(const nlohmann::json& value, const std::string& path);
    static QString readText(const nlohmann::json& value, const std::string& path);
    static TraktTime readDate(const nlohmann::json& value, const std::string& path);

    const nlohmann::json* find(const char* field) const;
    std::string pathOf(const char* field) const;
    [[noreturn]] void fail(const char* field, const char* what) const;
    [[noreturn]] static void failAt(const std::string& path, const std::string& what);

    std::string m_path;
    std::map<std::string, const nlohmann::json*> m_members; // camel-case key -> value
};

} // namespace vezl
