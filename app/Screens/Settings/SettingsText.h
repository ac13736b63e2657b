#pragma once
// SettingsText: the texts the settings screens derive from numbers, as plain functions. Every
// number is printed in the POSIX locale (digits 0 to 9, "." as the decimal separator) whatever
// the user's locale. Pure and thread-safe.
#include <QString>

namespace vezl {

struct SettingsText {
    // "1×" for whole speeds, "0.75×" (shortest form) otherwise; the player's own label.
    static QString speedLabel(double speed);
    // The value times 100 truncated toward zero, then "%" (1.15 gives 114%: 1.15 × 100 falls
    // just below 115 in double precision).
    static QString percentLabel(double value);
    // "بدون" below 0.02, else the percentage.
    static QString boxOpacityLabel(double opacity);
    // "short (build)", each "0" when empty.
    static QString appVersion(const QString& shortVersion, const QString& buildVersion);
    // How long ago something happened, `seconds` before now: "الآن" under a minute (and for a
    // time in the future), then whole minutes, hours, days, each truncated.
    static QString relativeTime(double seconds);
};

} // namespace vezl
