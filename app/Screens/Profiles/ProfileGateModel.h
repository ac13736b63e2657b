#pragma once
// ProfileGateModel: the full-window screen on which the user picks who is watching. It lists
// the store's profiles as tiles (live: a profile added, changed or removed elsewhere shows at
// once) and decides what a click on a tile does:
//   manage mode, profile without a code : the editor opens for it
//   manage mode, locked profile         : its code is asked for first, then the editor opens
//   otherwise, profile without a code   : the profile is picked at once
//   otherwise, locked profile           : its code is asked for; the pick follows the right code
// The add tile (shown while at most five profiles exist) opens the editor for a new profile.
// Picking goes through the application object; creating, editing and deleting through the
// editor. Main thread only.
#include "app/App/VezlApp.h"
#include "app/UI/RowListModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class ProfileGateModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::VezlApp* app READ app WRITE setApp NOTIFY appChanged)
    // One row per profile in stored order, keyed by the profile's id; roles "profileId", "name",
    // "symbol", "color", "locked".
    Q_PROPERTY(vezl::ListModelBase* tiles READ tiles CONSTANT)
    Q_PROPERTY(bool showAddTile READ showAddTile NOTIFY tilesChanged)
    Q_PROPERTY(bool managing READ managing NOTIFY managingChanged)
    Q_PROPERTY(QString title READ title NOTIFY managingChanged)
    Q_PROPERTY(QString manageTitle READ manageTitle NOTIFY managingChanged)
    // The editor is shown while `editing`; `editingId` is "" for a new profile.
    Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
    Q_PROPERTY(QString editingId READ editingId NOTIFY editingChanged)
    // The code sheet is shown while `unlocking` is not "" (the profile's id).
    Q_PROPERTY(QString unlocking READ unlocking NOTIFY unlockingChanged)
    Q_PROPERTY(QString unlockingName READ unlockingName NOTIFY unlockingChanged)
public:
    static constexpr int maxProfilesForAdd = 5;

    explicit ProfileGateModel(QObject* parent = nullptr);

    VezlApp* app() const { return m_app; }
    void setApp(VezlApp* app);
    ListModelBase* tiles() const { return m_tiles; }
    bool showAddTile() const;
    bool managing() const { return m_managing; }
    QString title() const;
    QString manageTitle() const;
    bool editing() const { return m_editing; }
    QString editingId() const { return m_editingId; }
    QString unlocking() const { return m_unlocking; }
    QString unlockingName() const { return m_unlockingName; }

    Q_INVOKABLE void activate(const QString& id);
    Q_INVOKABLE void addProfile();
    Q_INVOKABLE void toggleManaging();
    // From the editor: after a save or deletion, and when it closes.
    Q_INVOKABLE void editorCommitted();
    Q_INVOKABLE void editorClosed();
    // From the code sheet: the right code, or cancel.
    Q_INVOKABLE void unlockSucceeded();
    Q_INVOKABLE void cancelUnlock();

    static bool isLocked(const ProfileRecord& record) { return record.pin && !record.pin->isEmpty(); }

Q_SIGNALS:
    void appChanged();
    void tilesChanged();
    void managingChanged();
    void editingChanged();
    void unlockingChanged();

private:
    void pick(const QString& id);
    void openEditor(const QString& id);
    void setManaging(bool on);
    void setUnlocking(const QString& id, const QString& name, bool forEdit);
    // The tiles follow the store, then observers of the add tile hear of it.
    void refreshTiles();

    QPointer<VezlApp> m_app;
    RowListModel<ProfileRecord>* m_tiles;
    QMetaObject::Connection m_profilesWatch;
    bool m_managing = false;
    bool m_editing = false;
    QString m_editingId;
    QString m_unlocking;
    QString m_unlockingName;
    bool m_unlockForEdit = false;
};

} // namespace vezl
