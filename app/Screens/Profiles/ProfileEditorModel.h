#pragma once
// ProfileEditorModel: the sheet in which a profile is created or changed: its name, avatar
// symbol and colour, the kids flag, an optional four-digit code, and (for an existing profile
// while others exist) its deletion after a confirmation. Changes stay here until `save()`;
// the store is written only by `save()` and `confirmDeletion()`, each followed by `committed`
// and then `closeRequested`. Cancelling writes nothing.
//
// A new code arrives in the clear from the code sheet and is handed to the store, which keeps
// only its salted hash; an existing profile's code stays the stored hash unless replaced.
// Deleting the profile that is active in the window leaves it for the profile gate, so no
// store stays switched to a profile that no longer exists. Main thread only.
#include "app/App/VezlApp.h"
#include "app/UI/RowListModel.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace vezl {

class ProfileEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::VezlApp* app READ app WRITE setApp NOTIFY targetChanged)
    // The edited profile's id; "" creates a new profile. Read once, when the sheet opens.
    Q_PROPERTY(QString targetId READ targetId WRITE setTargetId NOTIFY targetChanged)
    Q_PROPERTY(bool isCreate READ isCreate NOTIFY targetChanged)
    Q_PROPERTY(QString title READ title NOTIFY targetChanged)
    Q_PROPERTY(QString saveTitle READ saveTitle NOTIFY targetChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY nameChanged)
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged)
    Q_PROPERTY(QColor color READ color NOTIFY colorChanged)
    Q_PROPERTY(bool isKids READ isKids WRITE setIsKids NOTIFY isKidsChanged)
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY pinChanged)
    Q_PROPERTY(bool settingPin READ settingPin NOTIFY settingPinChanged)
    Q_PROPERTY(bool confirmDelete READ confirmDelete NOTIFY confirmDeleteChanged)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY canDeleteChanged)
    // The palette in order, role `swatch` (a colour).
    Q_PROPERTY(vezl::ListModelBase* colors READ colors CONSTANT)
    Q_PROPERTY(QStringList symbols READ symbols CONSTANT)
public:
    explicit ProfileEditorModel(QObject* parent = nullptr);

    VezlApp* app() const { return m_app; }
    void setApp(VezlApp* app);
    QString targetId() const { return m_targetId; }
    void setTargetId(const QString& id);
    bool isCreate() const { return !m_record; }
    QString title() const;
    QString saveTitle() const;

    QString name() const { return m_name; }
    void setName(const QString& name);
    bool canSave() const;
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    std::uint32_t colorHex() const { return m_colorHex; }
    QColor color() const;
    Q_INVOKABLE void selectColor(int index);
    bool isKids() const { return m_isKids; }
    void setIsKids(bool kids);
    bool hasPin() const { return m_pin.has_value(); }
    bool settingPin() const { return m_settingPin; }
    bool confirmDelete() const { return m_confirmDelete; }
    bool canDelete() const;
    ListModelBase* colors() { return &m_colors; }
    QStringList symbols() const;

    // The lock switch: on asks for a code (the switch shows on only once one arrives), off
    // drops the code.
    Q_INVOKABLE void setLockEnabled(bool on);
    Q_INVOKABLE void changePin();
    Q_INVOKABLE void pinEntered(const QString& code);
    Q_INVOKABLE void cancelPin();

    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void askDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmDeletion();

Q_SIGNALS:
    void targetChanged();
    void nameChanged();
    void symbolChanged();
    void colorChanged();
    void isKidsChanged();
    void pinChanged();
    void settingPinChanged();
    void confirmDeleteChanged();
    void canDeleteChanged();
    void committed();
    void closeRequested();

private:
    void load();
    void setPin(std::optional<QString> pin);
    void setSettingPin(bool on);
    void setConfirmDelete(bool on);
    void finish();

    RowListModel<std::uint32_t> m_colors;
    QPointer<VezlApp> m_app;
    QString m_targetId;
    std::optional<ProfileRecord> m_record; // present when editing
    QString m_name;
    QString m_symbol = QStringLiteral("person.fill");
    std::uint32_t m_colorHex = 0;
    bool m_isKids = false;
    std::optional<QString> m_pin; // the stored hash, or a new code in the clear
    bool m_settingPin = false;
    bool m_confirmDelete = false;
    QMetaObject::Connection m_profilesWatch;
};

} // namespace vezl
