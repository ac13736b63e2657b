#include "app/Data/Subs/FlexInt.h"

#include "app/Data/Subs/SubtitleNumbers.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace vezl {

namespace {

// strtod in the C locale over the whole text; absent unless every character is consumed.
std::optional<double> parseDouble(const std::string& text)
{
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    // strtod would skip leading white space; the text must be a number as it stands.
    if (text.empty() || !cLocale || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> fromText(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    if (auto whole = SubtitleNumbers::parseSignedDecimal(QString::fromStdString(text))) return whole;
    if (auto real = parseDouble(text)) return SubtitleNumbers::truncatedToInt64(*real);
    return std::nullopt;
}

} // namespace

FlexInt FlexInt::fromJson(const nlohmann::json& value)
{
    FlexInt out;
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) out.value = static_cast<std::int64_t>(u);
        } else {
            out.value = value.get<std::int64_t>();
        }
    } else if (value.is_number_float()) {
        out.value = SubtitleNumbers::truncatedToInt64(value.get<double>());
    } else if (value.is_string()) {
        out.value = fromText(value.get_ref<const std::string&>());
    }
    return out;
}

} // namespace vezl
