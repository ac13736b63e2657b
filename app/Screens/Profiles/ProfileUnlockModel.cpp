/*
 * Checks each completed code for m_profileId through the profile store, which also counts failures
 * and decides the lockout. The lockout is tested before any code is tried, so no code is checked
 * while it lasts. After a wrong code the lockout is asked again, so the failure that starts it
 * already shows the lockout message.
 */
#include "app/Screens/Profiles/ProfileUnlockModel.h"

#include "app/Screens/Profiles/ProfileMessages.h"

namespace vezl {

ProfileUnlockModel::ProfileUnlockModel(QObject* parent)
    : QObject(parent)
{
}

void ProfileUnlockModel::setEnv(AppEnvironment* env)
{
    if (m_env == env) return;
    m_env = env;
    Q_EMIT envChanged();
}

void ProfileUnlockModel::setProfileId(const QString& id)
{
    if (m_profileId == id) return;
    m_profileId = id;
    Q_EMIT profileIdChanged();
}

void ProfileUnlockModel::complete(const QString& code)
{
    if (!m_env) return;
    ProfileStore& store = m_env->profiles();
    if (store.isPinLocked(m_profileId)) {
        setError(CodeMessages::lockedOut());
        return;
    }
    if (!store.verifyPin(m_profileId, code)) {
        setError(store.isPinLocked(m_profileId) ? CodeMessages::lockedOut() : CodeMessages::wrongCode());
        return;
    }
    // The message is cleared before unlocked, so a reused sheet doesn't open on an old error.
    setError(QString());
    Q_EMIT unlocked();
}

void ProfileUnlockModel::setError(const QString& error)
{
    if (m_error == error) return;
    m_error = error;
    Q_EMIT errorChanged();
}

} // namespace vezl
