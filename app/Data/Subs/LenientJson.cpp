/*
 * Parsing defers to BoundedJson; string() reads one key and never throws on a missing or mistyped
 * value.
 */
#include "app/Data/Subs/LenientJson.h"

#include "app/Domain/BoundedJson.h"

namespace vezl::LenientJson {

nlohmann::json parse(const QByteArray& body) { return BoundedJson::parseOrDiscarded(body); }

std::optional<QString> string(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    // Null and numbers count as absent; nothing is converted to text.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string&>());
}

} // namespace vezl::LenientJson
