#include "app/Data/Subs/LenientJson.h"

namespace vezl::LenientJson {

nlohmann::json parse(const QByteArray& body)
{
    return nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

std::optional<QString> string(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string&>());
}

} // namespace vezl::LenientJson
