/*
 * Builds and resolves debrid add-on addresses in which the token is replaced by a provider marker.
 * manifestUrl writes the real address and storedManifestUrl the marked one. withToken reverses the
 * substitution, putting a credential's encoded token in place of the marker only when the address
 * names a known provider and lies under the trusted https base.
 */
#include "app/Data/Streaming/DebridAddonUrl.h"

#include "app/Data/Streaming/AddonAddress.h"
#include "platform/Net/PercentEncoding.h"

namespace vezl {

namespace {

const QString kMarkerPrefix = QStringLiteral("@vezl-debrid:");

QString marker(DebridProvider provider) { return kMarkerPrefix + toRaw(provider); }

QString trimmedBase(const QString& base)
{
    QString text = base;
    while (text.endsWith(u'/')) text.chop(1);
    return text;
}

// The provider whose marker stands in `url`, when exactly one known marker does.
std::optional<DebridProvider> markedProvider(const QString& url)
{
    // realDebrid is tried before torBox. The marker must end the address or be followed by '/', as
    // in the stored form "…=@vezl-debrid:<provider>/manifest.json".
    for (const DebridProvider provider : {DebridProvider::realDebrid, DebridProvider::torBox})
        if (url.contains(marker(provider) + u'/') || url.endsWith(marker(provider))) return provider;
    return std::nullopt;
}

bool liesUnder(const QString& url, const QString& trustedBase)
{
    if (!isHttpsUrl(trustedBase)) return false;
    return normalizedAddonId(url).startsWith(normalizedAddonId(trustedBase) + u'/');
}

} // namespace

QString DebridAddonUrl::encodedToken(const QString& token)
{
    return plat::PercentEncoding::encode(token, plat::PercentEncoding::CharacterSet::alphanumerics).value_or(token);
}

QString DebridAddonUrl::manifestUrl(const QString& base, const QString& segment, const QString& token)
{
    return trimmedBase(base) + u'/' + segment + u'=' + encodedToken(token) + QStringLiteral("/manifest.json");
}

QString DebridAddonUrl::storedManifestUrl(const QString& base, const QString& segment, DebridProvider provider)
{
    return trimmedBase(base) + u'/' + segment + u'=' + marker(provider) + QStringLiteral("/manifest.json");
}

bool DebridAddonUrl::hasMarker(const QString& url) { return url.contains(kMarkerPrefix, Qt::CaseInsensitive); }

std::optional<QString> DebridAddonUrl::withToken(const QString& url, const QString& trustedBase,
                                                 const std::vector<DebridCredential>& credentials)
{
    // A marker prefix in any letter case sends the address down the marked path. A marked address
    // that resolves to no provider, or lies elsewhere, gives nothing rather than going out
    // unchanged.
    if (!hasMarker(url)) return url;
    const auto provider = markedProvider(url);
    if (!provider || !liesUnder(url, trustedBase)) return std::nullopt;
    for (const auto& credential : credentials) {
        const QString token = credential.token.trimmed();
        // Credentials are tried in order; the first one of the right provider with a non-blank
        // trimmed token wins.
        if (credential.provider != *provider || token.isEmpty()) continue;
        QString spliced = url;
        spliced.replace(marker(*provider), encodedToken(token));
        // Every occurrence of this provider's marker has been replaced, so any marker still
        // present (another provider's, or one in other letter case) makes the result nothing.
        if (hasMarker(spliced)) return std::nullopt;
        return spliced;
    }
    return std::nullopt;
}

} // namespace vezl
