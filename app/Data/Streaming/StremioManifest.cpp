/*
 * Reads the name, resources, types and id prefixes of an add-on manifest. decode parses through
 * BoundedJson, and the helpers throw nlohmann type errors on a wrong element kind so that the
 * single catch in decode turns every such case into no manifest.
 */
#include "app/Data/Streaming/StremioManifest.h"

#include "app/Domain/BoundedJson.h"
#include "app/Domain/RecordJson.h"

#include <nlohmann/json.hpp>

namespace vezl {

using namespace recordjson;

namespace {

QString resourceName(const nlohmann::json& element)
{
    if (element.is_string()) return toText(element);
    // Thrown as a JSON type error so decode's catch reports the whole manifest as undecodable.
    if (!element.is_object()) throw nlohmann::json::type_error::create(302, "a resource was expected", &element);
    const auto name = element.find("name");
    // An object without a name still adds an empty entry, which never matches "stream".
    if (name == element.end()) return {};
    return textValue(*name).value_or(QString());
}

QStringList readResources(const nlohmann::json& value)
{
    if (!value.is_array()) throw nlohmann::json::type_error::create(302, "an array was expected", &value);
    QStringList names;
    for (const auto& element : value) names.append(resourceName(element));
    return names;
}

} // namespace

// Absent resources count as offering no streams.
bool StremioManifest::offersStreams() const { return resources && resources->contains(QStringLiteral("stream")); }

std::optional<StremioManifest> StremioManifest::decode(const QByteArray& body)
{
    // The size is checked before any parsing.
    if (body.size() > maxBodyBytes) return std::nullopt;
    try {
        const auto json = BoundedJson::parse(body);
        requireObject(json);
        StremioManifest manifest;
        manifest.name = optText(json, "name");
        if (const auto* resources = recordjson::optional(json, "resources"))
            manifest.resources = readResources(*resources);
        manifest.types = optTextList(json, "types");
        manifest.idPrefixes = optTextList(json, "idPrefixes");
        return manifest;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace vezl
