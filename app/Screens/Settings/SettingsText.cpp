/*
 * Formats the settings screen's numbers as text: speeds through Brand, whole percentages in the C
 * locale, box opacity with a word for none, a version with its build, and elapsed time in minutes,
 * hours or days.
 */
#include "app/Screens/Settings/SettingsText.h"

#include "app/UI/Brand.h"

#include <cmath>

namespace vezl {

QString SettingsText::speedLabel(double speed) { return Brand::speedLabel(speed); }

QString SettingsText::percentLabel(double value)
{
    // The stores hold finite values inside the sliders' ranges; anything else shows as 0%.
    const double percent = value * 100;
    // The fraction is truncated toward zero, e.g. 0.456 gives 45.6 and then "45%", and -0.009
    // gives "0%"; NaN, infinities and huge values also give 0.
    const long long whole = std::isfinite(percent) && std::abs(percent) < 1e15 ? static_cast<long long>(percent) : 0;
    return QString::asprintf("%lld%%", whole); // the C locale, never the user's
}

QString SettingsText::boxOpacityLabel(double opacity)
{
    // Only values below 0.02 get the word; 0.02 itself shows as "2%".
    if (opacity < 0.02) return QStringLiteral("بدون");
    return percentLabel(opacity);
}

QString SettingsText::appVersion(const QString& shortVersion, const QString& buildVersion)
{
    // An empty part shows as 0, e.g. "1.2" with "" gives "1.2 (0)".
    const auto orZero = [](const QString& text) { return text.isEmpty() ? QStringLiteral("0") : text; };
    return orZero(shortVersion) + QStringLiteral(" (") + orZero(buildVersion) + QStringLiteral(")");
}

QString SettingsText::relativeTime(double seconds)
{
    if (!(seconds >= 60)) return QStringLiteral("الآن"); // also NaN and the future
    // Whole units truncated down, e.g. 150 s gives 2 minutes, 3599 s gives 59 minutes, 7200 s
    // gives 2 hours and 90000 s gives 1 day.
    if (seconds < 3600) return Brand::posixFormat(QStringLiteral("قبل %d د"), std::trunc(seconds / 60));
    if (seconds < 86400) return Brand::posixFormat(QStringLiteral("قبل %d س"), std::trunc(seconds / 3600));
    return Brand::posixFormat(QStringLiteral("قبل %d يوم"), std::trunc(seconds / 86400));
}

} // namespace vezl
