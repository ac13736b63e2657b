#pragma once
// The application's enums keep their raw text in plat::RawNames tables; these read a table with
// the QString the application holds.
#include "platform/System/RawNames.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

namespace vezl::rawnames {

template <typename E, std::size_t N>
QString toRaw(const plat::RawNames::Table<E, N>& table, E value, std::string_view fallback)
{
    const std::string_view raw = plat::RawNames::toRaw(table, value, fallback);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

template <typename E, std::size_t N>
std::optional<E> fromRaw(const plat::RawNames::Table<E, N>& table, const QString& raw)
{
    const QByteArray text = raw.toUtf8();
    return plat::RawNames::fromRaw(table, std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

} // namespace vezl::rawnames
