/*
 * Gives the about card its version text and two actions: the update check posts the update
 * notification through the application's notification center, and does nothing without an app; the
 * licences page opens through the platform opener.
 */
#include "app/Screens/Settings/AboutSettingsModel.h"

#include "app/Screens/Settings/SettingsText.h"
#include "platform/System/UrlOpener.h"

namespace vezl {

AboutSettingsModel::AboutSettingsModel(QObject* parent)
    : QObject(parent)
{
}

void AboutSettingsModel::setApp(VezlApp* app)
{
    if (m_app == app) return;
    m_app = app;
    Q_EMIT appChanged();
}

// Static, built only from the application's version values, so it needs no app.
QString AboutSettingsModel::version()
{
    return SettingsText::appVersion(VezlApp::shortVersion(), VezlApp::buildVersion());
}

void AboutSettingsModel::checkForUpdates()
{
    if (m_app) m_app->notificationCenter().post(UpdaterController::kCheckForUpdatesNotification);
}

void AboutSettingsModel::openLicences() { plat::UrlOpener::open(QUrl(QString::fromLatin1(kLicencesPage))); }

} // namespace vezl
