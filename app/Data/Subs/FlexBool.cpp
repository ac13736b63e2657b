/*
 * Reads a loosely typed JSON flag into an optional boolean, leaving it empty for any value it
 * cannot read.
 */
#include "app/Data/Subs/FlexBool.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cmath>

namespace vezl {

FlexBool FlexBool::fromJson(const nlohmann::json& value)
{
    FlexBool out;
    if (value.is_boolean()) {
        out.value = value.get<bool>();
    } else if (value.is_number_integer()) {
        // Unsigned values are read as unsigned so that integers above the signed range still
        // compare with zero correctly.
        out.value = value.is_number_unsigned() ? value.get<std::uint64_t>() != 0 : value.get<std::int64_t>() != 0;
    } else if (value.is_number_float()) {
        // An integral number written with a fraction or exponent (7.0, 7e0) is still an integer.
        const double d = value.get<double>();
        // A fractional or non-finite number such as 0.5 or NaN leaves no value.
        if (std::isfinite(d) && std::trunc(d) == d) out.value = d != 0;
    } else if (value.is_string()) {
        // Only letter case is folded, so " yes" or "Yes " hold no value.
        const QString text = QString::fromStdString(value.get_ref<const std::string&>()).toLower();
        if (text == u"true" || text == u"1" || text == u"yes")
            out.value = true;
        else if (text == u"false" || text == u"0" || text == u"no")
            out.value = false;
    }
    return out;
}

} // namespace vezl
