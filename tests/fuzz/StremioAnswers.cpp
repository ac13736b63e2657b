// What Stremio add-ons send: stream answers, manifests and the stream addresses inside them.
// The first byte picks the reader (modulo 3, so "0", "1" and "2" name them in text seeds);
// the rest is the body. Each reader gives a value or nothing; a crash, a hang or an escaping
// exception is a fault.
#include "app/Data/Streaming/AddonStreamLabel.h"
#include "app/Data/Streaming/StreamMediaKind.h"
#include "app/Data/Streaming/StremioManifest.h"
#include "app/Data/Streaming/StremioStreamResponse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vezl;

namespace {

void readStreams(const QByteArray& body)
{
    const auto response = StremioStreamResponse::decode(body);
    if (!response || !response->streams) return;
    for (const auto& stream : *response->streams) {
        if (addonStreamLabel(stream).isEmpty()) std::abort();
        if (stream.url) {
            inferStreamMediaKind(*stream.url, stream.requestHeader("User-Agent"));
            stableAddonId(*stream.url);
        }
        stream.requestHeader("referer");
    }
}

void readManifest(const QByteArray& body)
{
    const auto manifest = StremioManifest::decode(body);
    if (manifest && manifest->offersStreams() && !manifest->resources) std::abort();
}

void readAddress(const QByteArray& body)
{
    const QString text = QString::fromUtf8(body);
    const QStringList candidates = candidateUrls(text);
    if (candidates.isEmpty() || candidates.last() != text) std::abort();
    inferStreamMediaKind(text, QStringLiteral("notorrent"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const QByteArray body(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
    case 0: readStreams(body); break;
    case 1: readManifest(body); break;
    default: readAddress(body); break;
    }
    return 0;
}
