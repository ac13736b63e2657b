/*
 * Answers the root MPRIS interface with fixed values: the identity and desktop entry strings,
 * false for CanQuit, CanRaise and HasTrackList, and empty lists of URI schemes and MIME types.
 * Raise and Quit have empty bodies.
 */
#pragma once
// MprisRootAdaptor: the "org.mpris.MediaPlayer2" interface: who the player is; it can neither
// be raised nor quit from outside.
#include <QDBusAbstractAdaptor>
#include <QStringList>

namespace vezl {

class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ no)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    explicit MprisRootAdaptor(QObject* parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    bool no() const { return false; }
    QString identity() const { return QStringLiteral("Vezl"); }
    QString desktopEntry() const { return QStringLiteral("vezl"); }
    // One getter backs both list properties, so both are always empty.
    QStringList none() const { return {}; }

public Q_SLOTS:
    void Raise() { }
    void Quit() { }
};

} // namespace vezl
