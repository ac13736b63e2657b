/*
 * Turns playback numbers and flags into the player screen's texts: clock times, signed delays,
 * symbol names, badge lists and status lines. Each function stands alone, and speed labels and
 * numbered texts go through Brand.
 */
#include "app/Screens/Player/PlayerFormat.h"

#include "app/UI/Brand.h"

#include <QUrl>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vezl {

namespace {
// The largest double below 2^63: whole-second counts beyond it are held there.
constexpr double kWholeSecondLimit = 9223372036854774784.0;
} // namespace

QString PlayerFormat::timecode(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0) return QStringLiteral("0:00");
    // The value is clamped before it is cast, so the cast stays in range, and then truncated
    // toward zero; for example, 3725.9 gives 3725.
    const auto whole = static_cast<std::int64_t>(std::trunc(std::min(seconds, kWholeSecondLimit)));
    // Minutes come from the remainder within the hour. For 3725, 125 / 60 gives 2 and 3725 % 60
    // gives 5, printed as 1:02:05, while 65 gives 1:05.
    const long long minutes = (whole % 3600) / 60;
    const long long secs = whole % 60;
    if (whole < 3600) return QString::asprintf("%lld:%02lld", minutes, secs);
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(whole / 3600), minutes, secs);
}

QString PlayerFormat::speedLabel(double speed) { return Brand::speedLabel(speed); }

QString PlayerFormat::subtitleDelayLabel(qint64 offsetMs)
{
    // Zero takes the plus sign, so -1500 gives −1.5 and 0 gives +0.0.
    const QString sign = offsetMs < 0 ? QStringLiteral("\u2212") : QStringLiteral("+");
    // The magnitude as a double: the most negative delay has no positive 64-bit counterpart.
    const double magnitude = std::fabs(static_cast<double>(offsetMs)) / 1000.0;
    // printf's rounding of the exact binary value (0.25 gives 0.2), free of any locale.
    char digits[64];
    // to_chars writes one fixed decimal, and 64 bytes hold the magnitude of any 64-bit millisecond
    // count.
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::fixed, 1).ptr;
    return sign + QString::fromLatin1(digits, int(end - digits)) + QStringLiteral("ث");
}

QString PlayerFormat::volumeIcon(bool muted, double volume)
{
    // The cut-offs are strict, so exactly 0.66 gives the two-wave symbol and exactly 0.33 the
    // one-wave symbol. Muted wins whatever the volume.
    if (muted || volume <= 0.001) return QStringLiteral("speaker.slash.fill");
    if (volume > 0.66) return QStringLiteral("speaker.wave.3.fill");
    if (volume > 0.33) return QStringLiteral("speaker.wave.2.fill");
    return QStringLiteral("speaker.wave.1.fill");
}

QString PlayerFormat::upNextEpisodeLine(int season, int episode, const QString& episodeName)
{
    // A name takes the season's place in the line, and the episode number always stays.
    if (!episodeName.isEmpty()) {
        return Brand::posixFormat(QStringLiteral("الحلقة %d"), episode) + QStringLiteral(" \u00B7 ") + episodeName;
    }
    return Brand::posixFormat(QStringLiteral("الموسم %d"), season) + QStringLiteral(" \u00B7 ") +
        Brand::posixFormat(QStringLiteral("الحلقة %d"), episode);
}

QString PlayerFormat::upNextPlayTitle(int countdown)
{
    return Brand::posixFormat(QStringLiteral("تشغيل (%d)"), countdown);
}

QString PlayerFormat::resolutionLabel(int height)
{
    // Zero and negative heights give an empty string, and 720 gives 720p.
    if (height < 1) return {};
    return Brand::posixFormat(QStringLiteral("%dp"), height);
}

QString PlayerFormat::loaderStatus(const QString& errorText, bool started)
{
    // Any error text wins over both loading texts.
    if (!errorText.isEmpty()) return errorText;
    return started ? QStringLiteral("جارٍ تحميل الفيديو…") : QStringLiteral("جارٍ البحث عن مصادر…");
}

QStringList PlayerFormat::candidateBadges(const QString& language, bool forced, bool hearingImpaired)
{
    // The language is always the first badge, even when it is empty, unlike embeddedBadges, which
    // skips an empty code.
    QStringList badges{language.toUpper()};
    if (forced) badges << QStringLiteral("Forced");
    if (hearingImpaired) badges << QStringLiteral("SDH");
    return badges;
}

QStringList PlayerFormat::embeddedBadges(const QString& languageCode, bool bitmap, bool forced, bool sdh)
{
    QStringList badges;
    if (!languageCode.isEmpty()) badges << languageCode.toUpper();
    if (bitmap) badges << QStringLiteral("صورة");
    if (forced) badges << QStringLiteral("Forced");
    if (sdh) badges << QStringLiteral("SDH");
    return badges;
}

QString PlayerFormat::formatConversion(const QString& source, const QString& output)
{
    // Equal names collapse to one. Otherwise the source comes first, then the arrow, then the
    // output.
    if (source == output) return output;
    return source + QStringLiteral(" \u2190 ") + output;
}

QString PlayerFormat::remoteImage(const QString& address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    // Only a valid URL whose scheme is http or https, in any case, passes, and it is returned in
    // QUrl's string form rather than as given. Any other scheme gives an empty string.
    return url.isValid() && (scheme == u"http" || scheme == u"https") ? url.toString() : QString();
}

} // namespace vezl
