#pragma once
// TraktCardModel: the settings screen's one-line summary of the active profile's Trakt link:
// linked (the user name, a small spinner while a sync runs, "مزامنة الآن" and "إدارة") or not
// (including while a code is pending: "ربط حساب Trakt"). It follows the account and the sync
// state at once. Main thread only.
#include "app/App/AppEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class TraktCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY envChanged)
    Q_PROPERTY(bool linked READ linked NOTIFY linkChanged)
    Q_PROPERTY(QString username READ username NOTIFY linkChanged)
    Q_PROPERTY(QString note READ note NOTIFY linkChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)
public:
    explicit TraktCardModel(QObject* parent = nullptr);

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);
    bool linked() const;
    QString username() const;
    QString note() const;
    bool syncing() const { return m_env && m_env->trakt().isSyncing(); }

    // The card's "مزامنة الآن": a full sync now, also while one runs (the service decides).
    Q_INVOKABLE void syncNow();

Q_SIGNALS:
    void envChanged();
    void linkChanged();
    void syncingChanged();

private:
    QPointer<AppEnvironment> m_env;
    QList<QMetaObject::Connection> m_watch;
};

} // namespace vezl
