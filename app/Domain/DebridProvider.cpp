#include "app/Domain/DebridProvider.h"

namespace vezl {

QString toRaw(DebridProvider provider)
{
    return provider == DebridProvider::torBox ? QStringLiteral("torBox") : QStringLiteral("realDebrid");
}

std::optional<DebridProvider> debridProviderFromRaw(const QString& raw)
{
    if (raw == u"realDebrid") return DebridProvider::realDebrid;
    if (raw == u"torBox") return DebridProvider::torBox;
    return std::nullopt;
}

} // namespace vezl
