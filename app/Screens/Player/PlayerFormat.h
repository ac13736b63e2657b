#pragma once
// PlayerFormat: the texts and symbol names the player screen derives from numbers and flags,
// kept apart from the views so each rule is a plain function. Every number is printed in the
// POSIX locale (digits 0 to 9, "." as the decimal separator) whatever the user's locale.
// QML reads them from the singleton `PlayerFormat`; all functions are pure and thread-safe.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class PlayerFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit PlayerFormat(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    // "m:ss" under an hour, "h:mm:ss" from an hour on; "0:00" for anything not above 0 or not
    // finite. Whole seconds are the value truncated toward zero; values past the 64-bit range
    // are held at its end.
    static QString timecode(double seconds);
    // "1×" for whole speeds, "0.75×" (shortest form) otherwise.
    static QString speedLabel(double speed);
    // The subtitle delay in seconds with one decimal, signed ("−" U+2212 below zero, "+" from
    // zero up), followed by "ث".
    static QString subtitleDelayLabel(qint64 offsetMs);
    // The mute button's symbol.
    static QString volumeIcon(bool muted, double volume);
    // The up-next card's episode line: "الحلقة 5 · name", or "الموسم 2 · الحلقة 5" without a name.
    static QString upNextEpisodeLine(int season, int episode, const QString& episodeName);
    // The up-next play button's title with the seconds left.
    static QString upNextPlayTitle(int countdown);
    // "1080p"; "" below 1 (no height known).
    static QString resolutionLabel(int height);
    // The loading overlay's status line.
    static QString loaderStatus(const QString& errorText, bool started);
    // The badges of an outside subtitle: its language in capitals, then "Forced" and "SDH".
    static QStringList candidateBadges(const QString& language, bool forced, bool hearingImpaired);
    // The badges of a track inside the file: its language code in capitals (when it has one),
    // "صورة" for a picture track, "Forced", "SDH".
    static QStringList embeddedBadges(const QString& languageCode, bool bitmap, bool forced, bool sdh);
    // The statistics' format line: "source ← output" when they differ, else the output alone.
    static QString formatConversion(const QString& source, const QString& output);

    Q_INVOKABLE QString timecodeOf(double seconds) const { return timecode(seconds); }
    Q_INVOKABLE QString speedOf(double speed) const { return speedLabel(speed); }
    Q_INVOKABLE QString delayOf(double offsetMs) const { return subtitleDelayLabel(qint64(offsetMs)); }
    Q_INVOKABLE QString volumeIconOf(bool muted, double volume) const { return volumeIcon(muted, volume); }
    Q_INVOKABLE QString episodeLineOf(int season, int episode, const QString& name) const
    {
        return upNextEpisodeLine(season, episode, name);
    }
    Q_INVOKABLE QString playTitleOf(int countdown) const { return upNextPlayTitle(countdown); }
    Q_INVOKABLE QString resolutionOf(int height) const { return resolutionLabel(height); }
    Q_INVOKABLE QString statusOf(const QString& errorText, bool started) const
    {
        return loaderStatus(errorText, started);
    }
    Q_INVOKABLE QStringList badgesOf(const QString& language, bool forced, bool hi) const
    {
        return candidateBadges(language, forced, hi);
    }
    Q_INVOKABLE QStringList trackBadgesOf(const QString& code, bool bitmap, bool forced, bool sdh) const
    {
        return embeddedBadges(code, bitmap, forced, sdh);
    }
    Q_INVOKABLE QString conversionOf(const QString& source, const QString& output) const
    {
        return formatConversion(source, output);
    }
    Q_INVOKABLE QString countOf(int n) const { return QString::number(n); }
    // A remote image address as the image's source: http and https only, "" otherwise.
    static QString remoteImage(const QString& address);
    Q_INVOKABLE QString imageOf(const QString& address) const { return remoteImage(address); }
};

} // namespace vezl
