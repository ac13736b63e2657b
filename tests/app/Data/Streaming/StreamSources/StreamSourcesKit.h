/*
 * Helpers shape Stremio stream lists as JSON and wrap a TestHttpServer as a named add-on. A test
 * registers answers per type and id, hands addon() to a resolver built with trusting(), then reads
 * requestCount() to see how often each stream path was asked.
 */
#pragma once
// Loopback Stremio add-ons over TLS for the stream-source tests: a server that answers
// "/<name>/manifest.json" and "/<name>/stream/<type>/<id>.json", the add-on record that points
// at it, and HTTP options that trust the test certificate.
#include "app/Data/Streaming/HlsStreamSource.h"
#include "app/Domain/StreamAddon.h"
#include "platform/Net/HttpClient.h"
#include "tests/support/TestHttpServer.h"

#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vezl::test {

inline plat::HttpClient::Options trusting(const TestHttpServer& server, plat::HttpClient::Options options)
{
    // Adds the server's certificate as an extra CA and leaves every other option as passed in.
    options.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(server.certificatePath().string()));
    return options;
}

inline HttpAnswer jsonAnswer(const nlohmann::json& body) { return HttpAnswer::bytes(body.dump(), "application/json"); }

inline nlohmann::json streamList(const std::vector<nlohmann::json>& streams)
{
    return nlohmann::json{{"streams", streams}};
}

// The name defaults to "Server"; the resolver builds each source's label from it.
inline nlohmann::json playable(const std::string& url, const std::string& name = "Server")
{
    return nlohmann::json{{"name", name}, {"url", url}};
}

class StremioServer {
public:
    // The true argument to serverOn gives the TLS server these helpers assume.
    explicit StremioServer(std::string host = "127.0.0.1", std::string name = "addon")
        : m_server(serverOn(std::move(host), true))
        , m_name(std::move(name))
    {
    }

    TestHttpServer& server() { return m_server; }
    // Every path sits under "/<name>", so several add-ons can share one loopback host.
    std::string path(const std::string& rest) const { return "/" + m_name + rest; }
    QString url(const std::string& rest) const { return QString::fromStdString(m_server.url(path(rest))); }
    std::string streamPath(const std::string& type, const std::string& id) const
    {
        return path("/stream/" + type + "/" + id + ".json");
    }

    StreamAddon addon(const QString& name = QStringLiteral("Addon"), bool enabled = true) const
    {
        const QString manifest = url("/manifest.json");
        // The record's first field is the lowercased manifest URL; the last two optionals stay
        // empty.
        return StreamAddon{manifest.toLower(), name,        manifest, StreamAddon::Kind::stremio, enabled,
                           std::nullopt,       std::nullopt};
    }

    void streams(const std::string& type, const std::string& id, HttpAnswer answer)
    {
        m_server.serve(streamPath(type, id), std::move(answer));
    }
    void streams(const std::string& type, const std::string& id, const nlohmann::json& body)
    {
        streams(type, id, jsonAnswer(body));
    }
    std::size_t requestCount(const std::string& type, const std::string& id) const
    {
        // Counts only requests to this one stream path, not the manifest or other ids.
        return m_server.requests(streamPath(type, id)).size();
    }

private:
    TestHttpServer m_server;
    std::string m_name;
};

inline QStringList urlsOf(const std::vector<HlsStreamSource>& sources)
{
    QStringList urls;
    // Keeps the sources' order, so tests can compare merge order directly.
    for (const auto& source : sources) urls.append(source.url);
    return urls;
}

} // namespace vezl::test
