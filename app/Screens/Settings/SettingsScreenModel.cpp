/*
 * Holds the settings screen's section list and the open state of its two sheets. The sections and
 * the Trakt flag are computed from the app on every read and notify only through appChanged. The
 * profile editor is opened by id and closed by an empty id, and the Trakt sheet by a flag.
 */
#include "app/Screens/Settings/SettingsScreenModel.h"

namespace vezl {

SettingsScreenModel::SettingsScreenModel(QObject* parent)
    : QObject(parent)
{
}

QStringList SettingsScreenModel::sectionOrder(bool traktConfigured)
{
    // E.g. with Trakt configured this gives eight keys with "trakt" third; without it, seven.
    QStringList order{QStringLiteral("profile"), QStringLiteral("addons")};
    if (traktConfigured) order.append(QStringLiteral("trakt"));
    order.append({QStringLiteral("subtitles"), QStringLiteral("playback"), QStringLiteral("security"),
                  QStringLiteral("data"), QStringLiteral("about")});
    return order;
}

void SettingsScreenModel::setApp(VezlApp* app)
{
    if (m_app == app) return;
    m_app = app;
    Q_EMIT appChanged();
}

// Read on each call, so no Trakt state is cached here.
bool SettingsScreenModel::traktShown() const { return m_app && m_app->env()->trakt().isConfigured(); }

QStringList SettingsScreenModel::sections() const { return sectionOrder(traktShown()); }

void SettingsScreenModel::editProfile()
{
    if (!m_app) return;
    // Without an active profile the editor stays closed.
    if (const auto record = m_app->env()->activeProfileRecord()) setEditingProfileId(record->id);
}

void SettingsScreenModel::editorClosed() { setEditingProfileId(QString()); }

void SettingsScreenModel::switchProfile()
{
    // Without an app nothing happens.
    if (m_app) m_app->switchProfile();
}

void SettingsScreenModel::openTrakt() { setShowTrakt(true); }

void SettingsScreenModel::closeTrakt() { setShowTrakt(false); }

void SettingsScreenModel::setEditingProfileId(const QString& id)
{
    // An id equal to the current one emits nothing.
    if (m_editingProfileId == id) return;
    m_editingProfileId = id;
    Q_EMIT editingProfileIdChanged();
}

void SettingsScreenModel::setShowTrakt(bool on)
{
    if (m_showTrakt == on) return;
    m_showTrakt = on;
    Q_EMIT showTraktChanged();
}

} // namespace vezl
