/*
 * Pure string rules for add-on addresses: an identity for comparing add-ons, a base address for
 * building resource paths, and an https check.
 */
#include "app/Data/Streaming/AddonAddress.h"

#include <QUrl>

namespace vezl {

namespace {

void dropTrailingSlashes(QString& text)
{
    while (text.endsWith(u'/')) text.chop(1);
}

} // namespace

QString normalizedAddonId(const QString& address)
{
    QString id = address.trimmed().toLower();
    dropTrailingSlashes(id);
    return id;
}

QString stremioBase(const QString& url)
{
    QString base = url;
    // The query is cut first so that a manifest suffix followed by parameters is still removed; 14
    // is the length of "/manifest.json".
    if (const qsizetype mark = base.indexOf(u'?'); mark >= 0) base.truncate(mark);
    if (base.endsWith(QLatin1String("/manifest.json"))) base.chop(14);
    dropTrailingSlashes(base);
    return base;
}

QString stremioBase(const StreamAddon& addon) { return stremioBase(addon.url); }

bool isHttpsUrl(const QString& text)
{
    // Strict parsing rejects malformed text outright, and a URL without a host fails too.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        !url.host().isEmpty();
}

} // namespace vezl
