/*
 * Declares the D-Bus face of the player interface: the Q_PROPERTY list maps each MPRIS property
 * name to a getter, and the public slots become bus methods. Live values come from the centre.
 * Loop status, shuffle, volume and the rate limits are fixed constants, and Next, Previous, Stop
 * and OpenUri have empty bodies.
 */
#pragma once
// MprisPlayerAdaptor: the "org.mpris.MediaPlayer2.Player" interface of MprisNowPlayingCenter,
// which answers every property and carries out every command.
#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

namespace vezl {

class MprisNowPlayingCenter;

class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(bool Shuffle READ shuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(MprisNowPlayingCenter* center);

    QString playbackStatus() const;
    QString loopStatus() const { return QStringLiteral("None"); }
    double rate() const;
    bool shuffle() const { return false; }
    QVariantMap metadata() const;
    double volume() const { return 1.0; }
    qlonglong position() const;
    // These limits are fixed constants; rate() reports whatever rate the current Info carries.
    double minimumRate() const { return 0.5; }
    double maximumRate() const { return 2.0; }
    bool no() const { return false; }
    bool canControl() const;
    bool canSeek() const;

public Q_SLOTS:
    void Next() { }
    void Previous() { }
    void Pause();
    void PlayPause();
    void Stop() { }
    void Play();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
    void OpenUri(const QString&) { }

Q_SIGNALS:
    // The centre sends Seeked itself as a raw signal message rather than emitting this signal.
    void Seeked(qlonglong position);

private:
    // Points at the centre that is also this adaptor's QObject parent.
    MprisNowPlayingCenter* m_center;
};

} // namespace vezl
