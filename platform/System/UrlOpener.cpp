/*
 * Hands a web address to the desktop's default handler through QDesktopServices only when
 * isOpenable finds a valid http or https URL with a host; anything else is logged and refused with
 * false.
 */
#include "platform/System/UrlOpener.h"
#include "platform/System/SystemLog.h"

#include <QDesktopServices>
#include <QLoggingCategory>

namespace plat {

bool UrlOpener::isOpenable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool UrlOpener::open(const QUrl& url)
{
    if (!isOpenable(url)) {
        qCWarning(lcSystem) << "refused to open an address that is not http(s)";
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace plat
