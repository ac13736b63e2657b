// Arbitrary bytes as an M3U channel list: parsing never fails, and what it keeps holds the rules
// every caller relies on (a name, an https address that is also the id, no repeated address,
// request headers that cannot split a header line); the text and the bytes read alike; curation
// puts each channel in at most one rail.
#include "app/Data/LiveTV/IPTVRepository.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace vezl;

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

bool headerSafe(const std::optional<QString>& value)
{
    return !value ||
        (!value->isEmpty() && !value->contains(u'\r') && !value->contains(u'\n') && !value->contains(QChar(0)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto channels = IPTVRepository::parseUtf8(bytes);
    QSet<QString> ids;
    for (const auto& channel : channels) {
        check(!channel.name.isEmpty());
        check(channel.id == channel.streamUrl);
        check(channel.streamUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive));
        check(!ids.contains(channel.id));
        ids.insert(channel.id);
        check(headerSafe(channel.userAgent) && headerSafe(channel.referer));
        check(!channel.country || channel.country->size() >= 2);
    }
    check(IPTVRepository::parse(QString::fromUtf8(bytes)) == channels);

    QSet<QString> placed;
    for (const auto& rail : IPTVRepository::curate(channels)) {
        check(!rail.channels.empty());
        for (const auto& channel : rail.channels) {
            check(!placed.contains(channel.id));
            placed.insert(channel.id);
        }
    }
    return 0;
}
