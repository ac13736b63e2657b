#pragma once
// ProfileUnlockModel: the code sheet of a locked profile. Each completed code is checked by
// the profile store against the profile's stored hash; a match announces `unlocked`, a wrong
// code leaves the user in the sheet with a message that stays until the next completed code.
// Five wrong codes in a row refuse entry for 30 seconds (the store's CodeLockout, per profile)
// and the message says so. Main thread only.
#include "app/App/AppEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class ProfileUnlockModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY envChanged)
    Q_PROPERTY(QString profileId READ profileId WRITE setProfileId NOTIFY profileIdChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged) // "" when absent
public:
    explicit ProfileUnlockModel(QObject* parent = nullptr);

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);
    QString profileId() const { return m_profileId; }
    void setProfileId(const QString& id);
    QString error() const { return m_error; }

    Q_INVOKABLE void complete(const QString& code);

Q_SIGNALS:
    void envChanged();
    void profileIdChanged();
    void errorChanged();
    void unlocked();

private:
    void setError(const QString& error);

    QPointer<AppEnvironment> m_env;
    QString m_profileId;
    QString m_error;
};

} // namespace vezl
