/*
 * Decodes an add-on's stream answer through nested readers, one for each level: readStreams,
 * readStream, readBehaviorHints, readProxyHeaders and readHeaderMap. Each reader requires an
 * object or array of the right kind and throws a JSON exception otherwise, and decode catches
 * every such exception and returns nothing, so one bad element spoils the whole answer.
 * requestHeader walks the same nesting back down to a single header.
 */
#include "app/Data/Streaming/StremioStreamResponse.h"

#include "app/Domain/BoundedJson.h"
#include "app/Domain/RecordJson.h"

#include <nlohmann/json.hpp>

namespace vezl {

using namespace recordjson;

namespace {

std::map<QString, QString> readHeaderMap(const nlohmann::json& value)
{
    requireObject(value);
    std::map<QString, QString> headers;
    // Names are kept in the case the add-on wrote, so lookups through requestHeader are
    // case-sensitive and callers try each spelling themselves.
    for (const auto& [name, text] : value.items()) headers[QString::fromStdString(name)] = toText(text);
    return headers;
}

StremioStream::ProxyHeaders readProxyHeaders(const nlohmann::json& value)
{
    requireObject(value);
    StremioStream::ProxyHeaders headers;
    if (const auto* request = recordjson::optional(value, "request")) headers.request = readHeaderMap(*request);
    return headers;
}

StremioStream::BehaviorHints readBehaviorHints(const nlohmann::json& value)
{
    requireObject(value);
    StremioStream::BehaviorHints hints;
    if (const auto* proxy = recordjson::optional(value, "proxyHeaders")) hints.proxyHeaders = readProxyHeaders(*proxy);
    return hints;
}

StremioStream readStream(const nlohmann::json& value)
{
    requireObject(value);
    StremioStream stream;
    stream.name = optText(value, "name");
    stream.title = optText(value, "title");
    stream.description = optText(value, "description");
    stream.url = optText(value, "url");
    stream.infoHash = optText(value, "infoHash");
    if (const auto* hints = recordjson::optional(value, "behaviorHints"))
        stream.behaviorHints = readBehaviorHints(*hints);
    return stream;
}

std::vector<StremioStream> readStreams(const nlohmann::json& value)
{
    // Thrown as a type error so decode's catch turns it into no answer.
    if (!value.is_array()) throw nlohmann::json::type_error::create(302, "\"streams\" is not an array", &value);
    std::vector<StremioStream> streams;
    // Reserving is possible because the element count is known before any stream is read.
    streams.reserve(value.size());
    for (const auto& element : value) streams.push_back(readStream(element));
    return streams;
}

} // namespace

std::optional<QString> StremioStream::requestHeader(const char* key) const
{
    // Any missing level of the nesting yields nothing.
    if (!behaviorHints || !behaviorHints->proxyHeaders || !behaviorHints->proxyHeaders->request) return std::nullopt;
    const auto& request = *behaviorHints->proxyHeaders->request;
    // The key is widened from Latin-1 and must match exactly.
    const auto found = request.find(QString::fromLatin1(key));
    if (found == request.end()) return std::nullopt;
    return found->second;
}

std::optional<StremioStreamResponse> StremioStreamResponse::decode(const QByteArray& body)
{
    if (body.size() > maxBodyBytes) return std::nullopt;
    try {
        const auto json = BoundedJson::parse(body);
        requireObject(json);
        StremioStreamResponse response;
        // A missing or null "streams" leaves the list absent, which the resolver treats as no
        // sources.
        if (const auto* streams = recordjson::optional(json, "streams")) response.streams = readStreams(*streams);
        return response;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace vezl
