#pragma once
// Brand: the look of the application in one place: a dark palette with one red accent, the
// accent gradient's two colours, the motion of hover and state changes, the typeface, and the
// fixed locale of every number on screen. Constant values, shared by every screen; QML reads
// them from the singleton `Brand`.
#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class Brand : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor redDeep READ redDeep CONSTANT)
    Q_PROPERTY(QColor redGlow READ redGlow CONSTANT)
    Q_PROPERTY(QColor redGlowSoft READ redGlowSoft CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor inkMuted READ inkMuted CONSTANT)
    Q_PROPERTY(QColor inkSubtle READ inkSubtle CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor surfaceElev READ surfaceElev CONSTANT)
    Q_PROPERTY(QColor surfaceElevHigh READ surfaceElevHigh CONSTANT)
    Q_PROPERTY(QColor glassStroke READ glassStroke CONSTANT)
    Q_PROPERTY(QColor glassFill READ glassFill CONSTANT)
    // The dark backing of cards laid over the picture (the player's side panels): the glass
    // alone is a faint white veil that a bright picture shows through.
    Q_PROPERTY(QColor overlayScrim READ overlayScrim CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    // The spring of hover, selection and state changes (0.3 s response, 0.72 damping) as a
    // duration and the overshoot of an out-back curve that settles like it.
    Q_PROPERTY(int springDuration READ springDuration CONSTANT)
    Q_PROPERTY(double springOvershoot READ springOvershoot CONSTANT)
public:
    static QColor red() { return QColor(234, 6, 17); }
    static QColor redDeep() { return QColor(110, 4, 14); }
    static QColor redGlow() { return QColor::fromRgbF(234 / 255.0f, 6 / 255.0f, 17 / 255.0f, 0.33f); }
    static QColor redGlowSoft() { return QColor::fromRgbF(234 / 255.0f, 6 / 255.0f, 17 / 255.0f, 0.16f); }
    static QColor ink() { return QColor(255, 255, 255); }
    static QColor inkMuted() { return QColor(179, 179, 179); }
    static QColor inkSubtle() { return QColor(110, 110, 115); }
    static QColor surface() { return QColor(8, 8, 10); }
    static QColor surfaceElev() { return QColor(20, 20, 20); }
    static QColor surfaceElevHigh() { return QColor(31, 31, 31); }
    static QColor glassStroke() { return QColor::fromRgbF(1, 1, 1, 0.08f); }
    static QColor glassFill() { return QColor::fromRgbF(1, 1, 1, 0.05f); }
    static QColor overlayScrim() { return QColor::fromRgbF(8 / 255.0f, 8 / 255.0f, 10 / 255.0f, 0.88f); }

    // The family of the four faces (regular, medium, semibold, bold) registered at start.
    static QString fontFamily() { return QStringLiteral("IBM Plex Sans Arabic"); }
    static int springDuration() { return 460; }
    static double springOvershoot() { return 0.6; }

    // A number formatted with a printf-style format in the POSIX locale: digits 0 to 9 and
    // "." as the decimal separator whatever the user's locale. One numeric conversion
    // ("%d"-like formats get the value truncated toward zero; "%f"-like ones the value).
    static QString posixFormat(const QString& format, double value);
    Q_INVOKABLE QString format(const QString& format, double value) const { return posixFormat(format, value); }
    // A playback speed as the player and the settings both print it: "1×" for whole speeds,
    // "0.75×" (shortest form) otherwise.
    static QString speedLabel(double speed);

    explicit Brand(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};

} // namespace vezl
