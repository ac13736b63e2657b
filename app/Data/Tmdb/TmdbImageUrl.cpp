#include "app/Data/Tmdb/TmdbImageUrl.h"

#include <QRegularExpression>

namespace vezl {

std::optional<QString> buildImageUrl(const QString& size, const std::optional<QString>& path)
{
    if (!path || path->isEmpty()) return std::nullopt;
    if (path->startsWith(QLatin1String("http"))) {
        // No capture group: a backslash in `size` cannot read as a back-reference.
        static const QRegularExpression sizeSegment(QStringLiteral("/t/p/[^/]+/"));
        QString result = *path;
        return result.replace(sizeSegment, QStringLiteral("/t/p/") + size + u'/');
    }
    const QString relative = path->startsWith(u'/') ? *path : u'/' + *path;
    return QLatin1String(kTmdbImageBase) + size + relative;
}

} // namespace vezl
