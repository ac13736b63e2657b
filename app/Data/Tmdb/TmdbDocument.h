#pragma once
// Decoding a catalogue answer's body into the record a caller asks for. Asking for
// std::optional<T> accepts a body that is exactly JSON null as "no value"; any other body
// must decode as T. Throws TmdbDecodeError for text that is not JSON or breaks T's rules.
#include "app/Data/Tmdb/TmdbDecodeError.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>

namespace vezl {

nlohmann::json parseTmdbBody(const QByteArray& body);

template <typename T>
struct TmdbDocument {
    static T decode(const nlohmann::json& json) { return T::decode(json); }
};

template <typename T>
struct TmdbDocument<std::optional<T>> {
    static std::optional<T> decode(const nlohmann::json& json)
    {
        if (json.is_null()) return std::nullopt;
        return T::decode(json);
    }
};

template <typename T>
T decodeTmdbBody(const QByteArray& body)
{
    return TmdbDocument<T>::decode(parseTmdbBody(body));
}

} // namespace vezl
