/*
 * Summarises the environment's account link for the settings card. linked, username and note all
 * derive from the auth state and share linkChanged, while syncing follows the service's flag.
 * setEnv moves both watches to the new environment.
 */
#include "app/Screens/Settings/TraktCardModel.h"

namespace vezl {

TraktCardModel::TraktCardModel(QObject* parent)
    : QObject(parent)
{
}

void TraktCardModel::setEnv(AppEnvironment* env)
{
    if (m_env == env) return;
    for (const auto& c : std::as_const(m_watch)) disconnect(c);
    m_watch.clear();
    m_env = env;
    if (m_env) {
        TraktService& trakt = m_env->trakt();
        m_watch = {
            connect(&trakt.auth(), &TraktAuth::stateChanged, this, &TraktCardModel::linkChanged),
            connect(&trakt, &TraktService::isSyncingChanged, this, &TraktCardModel::syncingChanged),
        };
    }
    // All three signals are emitted even when the new environment is null, so bound text falls
    // back to the unlinked form at once.
    Q_EMIT envChanged();
    Q_EMIT linkChanged();
    Q_EMIT syncingChanged();
}

bool TraktCardModel::linked() const { return m_env && m_env->trakt().auth().state().isLinked(); }

// The name stays empty unless the state is linked, so a pending code never shows a stale name.
QString TraktCardModel::username() const { return linked() ? m_env->trakt().auth().state().username : QString(); }

QString TraktCardModel::note() const
{
    return linked() ? QStringLiteral("المشاهدات وقائمتي تُزامَن مع حسابك، ويُسجَّل ما تشاهده لحظياً.")
                    : QStringLiteral("اربط حساب Trakt لتسجيل مشاهداتك ومزامنة قائمتك.");
}

void TraktCardModel::syncNow()
{
    if (m_env) m_env->trakt().syncNow(QStringLiteral("settings"));
}

} // namespace vezl
