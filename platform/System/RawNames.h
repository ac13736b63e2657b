#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

// The raw text of an enum's values, for the enums that are stored or matched as text: one table
// of value and text per enum, read both ways. Header-only, so the engine and the application
// share it without linking anything.
namespace plat::RawNames {

template <typename E, std::size_t N>
using Table = std::array<std::pair<E, std::string_view>, N>;

// The text of `value`; `fallback` for a value the table lacks.
template <typename E, std::size_t N>
constexpr std::string_view toRaw(const Table<E, N>& table, E value, std::string_view fallback)
{
    for (const auto& [v, raw] : table)
        if (v == value) return raw;
    return fallback;
}

// Exact, case-sensitive match of the text; nothing for any other text.
template <typename E, std::size_t N>
constexpr std::optional<E> fromRaw(const Table<E, N>& table, std::string_view raw)
{
    for (const auto& [v, text] : table)
        if (text == raw) return v;
    return std::nullopt;
}

} // namespace plat::RawNames
