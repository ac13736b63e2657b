#include "app/Data/Tmdb/TmdbImageUrl.h"

#include <QRegularExpression>

namespace vezl {

std::optional<QString> buildImageUrl(const QString& size, const std::optional<QString>& path)
{
    if (!path || path->isEmpty()) return std::nullopt;
    if (path->startsWith(QLatin1String("http"))) {
        static const QRegularExpression sizeSegment(QStringLiteral("/t/p/[^/]+/"));
        const QString replacement = QStringLiteral("/t/p/") + size + u'/';
        QString result;
        qsizetype copied = 0;
        auto matches = sizeSegment.globalMatch(*path);
        while (matches.hasNext()) {
            const auto match = matches.next();
            result += QStringView(*path).mid(copied, match.capturedStart() - copied);
            result += replacement;
            copied = match.capturedEnd();
        }
        result += QStringView(*path).mid(copied);
        return result;
    }
    const QString relative = path->startsWith(u'/') ? *path : u'/' + *path;
    return QLatin1String(kTmdbImageBase) + size + relative;
}

} // namespace vezl
