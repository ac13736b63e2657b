#pragma once
// ProfileCardModel: the settings screen's card of the active profile: its avatar (symbol on a
// disc of the profile's colour), its name and whether it is a kids profile. It follows the
// profile store and the active profile at once, so an edit in the editor sheet shows as soon as
// it is saved. Without any profile: "person.fill" on grey blue (0x37474F) and the name "—".
// Main thread only.
#include "app/App/AppEnvironment.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class ProfileCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY changed)
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)
    Q_PROPERTY(bool isKids READ isKids NOTIFY changed)
public:
    static constexpr std::uint32_t fallbackColor = 0x37474F;

    explicit ProfileCardModel(QObject* parent = nullptr);

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);
    bool hasProfile() const { return m_record.has_value(); }
    QString name() const;
    QString symbol() const;
    QColor color() const;
    bool isKids() const { return m_record && m_record->isKids; }

Q_SIGNALS:
    void changed();

private:
    void reread();

    QPointer<AppEnvironment> m_env;
    QMetaObject::Connection m_watch;
    std::optional<ProfileRecord> m_record;
};

} // namespace vezl
