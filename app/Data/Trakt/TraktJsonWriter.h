#pragma once
// TraktJsonWriter: builds one JSON object of a Trakt request body. Field names are written in
// snake case; an absent optional is left out (never written as null); dates in the fractional
// form; records through their own `encode()`; an empty list is written as an empty array.
#include "app/Data/Trakt/TraktJson.h"
#include "app/Data/Trakt/TraktTime.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

namespace vezl {

class TraktJsonWriter {
public:
    template <typename T>
    TraktJsonWriter& put(const char* field, const T& value)
    {
        m_object[TraktJson::snakeCase(field)] = write(value);
        return *this;
    }
    template <typename T>
    TraktJsonWriter& put(const char* field, const std::optional<T>& value)
    {
        if (value) put(field, *value);
        return *this;
    }

    nlohmann::json take() { return std::move(m_object); }

private:
    template <typename T>
    struct IsList : std::false_type {
    };
    template <typename T>
    struct IsList<std::vector<T>> : std::true_type {
    };

    template <typename T>
    static nlohmann::json write(const T& value)
    {
        if constexpr (std::is_arithmetic_v<T>) {
            return value;
        } else if constexpr (std::is_same_v<T, QString>) {
            return value.toStdString();
        } else if constexpr (std::is_same_v<T, TraktTime>) {
            return TraktJson::formatDate(value);
        } else if constexpr (IsList<T>::value) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& element : value) list.push_back(write(element));
            return list;
        } else {
            return value.encode();
        }
    }

    nlohmann::json m_object = nlohmann::json::object();
};

} // namespace vezl
