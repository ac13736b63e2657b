/*
 * Builds a PlaybackTarget's identity string from whichever alternative its variant holds, with one
 * prefix per kind.
 */
#include "app/Domain/PlaybackTarget.h"

namespace vezl {

namespace {
QString number(const std::optional<std::int64_t>& n) { return n ? QString::number(*n) : QString(); }
} // namespace

QString PlaybackTarget::id() const
{
    // Absent numbers and an absent direct address become empty fields, so a movie-type route with
    // tmdbId 603 and nothing else gives "route:movie:tt1:603:::". The imdbId is NFC-normalized
    // first so that composed and decomposed forms give one id.
    if (const auto* r = route()) {
        return QStringLiteral("route:%1:%2:%3:%4:%5:%6")
            .arg(toRaw(r->type), r->imdbId.normalized(QString::NormalizationForm_C), number(r->tmdbId),
                 number(r->season), number(r->episode), r->directUrl.value_or(QString()));
    }
    if (const auto* d = dubbed()) return QStringLiteral("dubbed:%1:%2").arg(d->seriesSlug, d->ep);
    return QStringLiteral("url:") + url()->toString(QUrl::FullyEncoded);
}

} // namespace vezl
