#include "app/UI/Brand.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vezl {

namespace {
// One conversion, with flags, width and precision only: anything else is not formatted.
const QRegularExpression& conversionPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^([^%]*)%([-+ 0#]*[0-9]{0,3}(?:\\.[0-9]{1,3})?)([dfeg])([^%]*)$"));
    return pattern;
}

std::int64_t clampedInteger(double value)
{
    if (std::isnan(value)) return 0;
    constexpr double limit = 9.2e18;
    return static_cast<std::int64_t>(std::trunc(std::clamp(value, -limit, limit)));
}
} // namespace

QString Brand::posixFormat(const QString& format, double value)
{
    const auto match = conversionPattern().match(format);
    if (!match.hasMatch()) return format;
    const QString spec = match.captured(2);
    const QChar conversion = match.captured(3).front();
    const QByteArray printfFormat = QByteArray("%") + spec.toLatin1() +
        (conversion == u'd' ? QByteArray("lld") : QByteArray(1, conversion.toLatin1()));
    // QString::asprintf formats in the C locale, never the user's.
    const QString number = conversion == u'd'
        ? QString::asprintf(printfFormat.constData(), static_cast<long long>(clampedInteger(value)))
        : QString::asprintf(printfFormat.constData(), value);
    return match.captured(1) + number + match.captured(4);
}

QString Brand::speedLabel(double speed)
{
    // The largest double below 2^63: only speeds within it print as whole numbers.
    constexpr double wholeLimit = 9223372036854774784.0;
    const double rounded = std::round(speed); // halves away from zero
    if (speed == rounded && rounded >= -wholeLimit && rounded <= wholeLimit) {
        return QString::asprintf("%lld\u00D7", static_cast<long long>(rounded));
    }
    return QString::asprintf("%g\u00D7", speed);
}

} // namespace vezl
