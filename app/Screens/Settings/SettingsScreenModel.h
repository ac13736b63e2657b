#pragma once
// SettingsScreenModel: the frame of the settings screen: which section cards it shows, in
// which order (the Trakt card only while the Trakt service holds both client values), the
// profile editor sheet opened for the active profile, the Trakt sheet, and the way out to the
// profile gate. It is built with the screen and goes with it, so every sheet starts closed.
// Main thread only.
#include "app/App/VezlApp.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class SettingsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::VezlApp* app READ app WRITE setApp NOTIFY appChanged)
    // The section keys in screen order: "profile", "addons", "trakt" (when configured),
    // "subtitles", "playback", "security", "data", "about".
    Q_PROPERTY(QStringList sections READ sections NOTIFY appChanged)
    Q_PROPERTY(bool traktShown READ traktShown NOTIFY appChanged)
    // The profile whose editor is open; "" while none is.
    Q_PROPERTY(QString editingProfileId READ editingProfileId NOTIFY editingProfileIdChanged)
    Q_PROPERTY(bool showTrakt READ showTrakt NOTIFY showTraktChanged)
public:
    explicit SettingsScreenModel(QObject* parent = nullptr);

    static QStringList sectionOrder(bool traktConfigured);

    VezlApp* app() const { return m_app; }
    void setApp(VezlApp* app);
    QStringList sections() const;
    bool traktShown() const;
    const QString& editingProfileId() const { return m_editingProfileId; }
    bool showTrakt() const { return m_showTrakt; }

    // "تعديل": the editor for the profile active now; nothing without one.
    Q_INVOKABLE void editProfile();
    // The editor went away (saved, cancelled or dismissed).
    Q_INVOKABLE void editorClosed();
    // "تبديل الملف": the player closes and the profile gate shows.
    Q_INVOKABLE void switchProfile();
    Q_INVOKABLE void openTrakt();
    Q_INVOKABLE void closeTrakt();

Q_SIGNALS:
    void appChanged();
    void editingProfileIdChanged();
    void showTraktChanged();

private:
    void setEditingProfileId(const QString& id);
    void setShowTrakt(bool on);

    QPointer<VezlApp> m_app;
    QString m_editingProfileId;
    bool m_showTrakt = false;
};

} // namespace vezl
