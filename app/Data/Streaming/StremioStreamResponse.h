#pragma once
// StremioStreamResponse: an add-on's answer to "/stream/<type>/<id>.json", decoded strictly.
// Every key may be missing or null and unknown keys are ignored, but a key present with a value
// of another JSON type (a number for "url", a string for "behaviorHints", a number among the
// request headers) makes the whole answer undecodable. Bodies over 32 MiB are refused unread.
// Pure, any thread.
#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vezl {

struct StremioStream {
    struct ProxyHeaders {
        // Header name to value, as the add-on wrote them.
        std::optional<std::map<QString, QString>> request;
    };
    struct BehaviorHints {
        std::optional<ProxyHeaders> proxyHeaders;
    };

    std::optional<QString> name;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> url;
    std::optional<QString> infoHash;
    std::optional<BehaviorHints> behaviorHints;

    // The request header under exactly `key`, if any.
    std::optional<QString> requestHeader(const char* key) const;
};

struct StremioStreamResponse {
    static constexpr qsizetype maxBodyBytes = 32ll * 1024 * 1024;

    std::optional<std::vector<StremioStream>> streams;

    // Nothing when the body is not JSON, not an object, or breaks the kind rules above.
    static std::optional<StremioStreamResponse> decode(const QByteArray& body);
};

} // namespace vezl
