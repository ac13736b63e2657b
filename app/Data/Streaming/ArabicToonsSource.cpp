#include "app/Data/Streaming/ArabicToonsSource.h"

#include "platform/Net/PercentEncoding.h"

namespace vezl::ArabicToonsSource {

QString posterUrl(const QString& id, DubbedKind kind, const QString& baseUrl)
{
    // A lone surrogate has no UTF-8 form; it is dropped rather than written raw.
    const QString encodedId = plat::PercentEncoding::encodeQueryValue(id).value_or(QString());
    QString url = baseUrl + QStringLiteral("/dubbed/img?id=") + encodedId;
    if (kind == DubbedKind::movie) url += QStringLiteral("&kind=movie");
    return url;
}

} // namespace vezl::ArabicToonsSource
