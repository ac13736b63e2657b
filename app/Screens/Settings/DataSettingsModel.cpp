/*
 * Erases watch progress after a two-step confirmation and clears recent searches in one step, both
 * through the environment's stores. askClearHistory raises the flag, clearHistory acts only while
 * it is raised and lowers it before erasing, and dismissClearHistory just lowers it.
 */
#include "app/Screens/Settings/DataSettingsModel.h"

namespace vezl {

DataSettingsModel::DataSettingsModel(QObject* parent)
    : QObject(parent)
{
}

void DataSettingsModel::setEnv(AppEnvironment* env)
{
    if (m_env == env) return;
    m_env = env;
    Q_EMIT envChanged();
}

void DataSettingsModel::askClearHistory() { setConfirmClearHistory(true); }

void DataSettingsModel::clearHistory()
{
    // A call without a preceding ask does nothing.
    if (!m_confirmClearHistory) return;
    setConfirmClearHistory(false);
    if (m_env) m_env->progress().clearAll();
}

void DataSettingsModel::dismissClearHistory() { setConfirmClearHistory(false); }

void DataSettingsModel::clearSearches()
{
    // Stores an empty list.
    if (m_env) m_env->prefs().setRecentSearches({});
}

void DataSettingsModel::setConfirmClearHistory(bool on)
{
    if (m_confirmClearHistory == on) return;
    m_confirmClearHistory = on;
    Q_EMIT confirmClearHistoryChanged();
}

} // namespace vezl
