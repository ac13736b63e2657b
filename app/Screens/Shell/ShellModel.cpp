#include "app/Screens/Shell/ShellModel.h"

#include <QUuid>

namespace vezl {

ShellModel::ShellModel(QObject* parent)
    : QObject(parent)
{
}

void ShellModel::setApp(VezlApp* app)
{
    if (m_app == app) return;
    if (m_app) m_app->nav()->disconnect(this);
    m_app = app;
    if (m_app) {
        Navigator* nav = m_app->nav();
        connect(nav, &Navigator::sectionChanged, this, [nav] { nav->setPath({}); });
        connect(nav, &Navigator::requestResolveSheetChanged, this, &ShellModel::takeResolveRequest);
        takeResolveRequest();
        // Pending with the home screen's model: created here once per shell over the catalogue
        // repository and the progress store, then loaded.
    }
    Q_EMIT appChanged();
}

void ShellModel::setHovered(const QString& section)
{
    if (m_hovered == section) return;
    m_hovered = section;
    Q_EMIT hoveredChanged();
}

void ShellModel::leaveTab(const QString& section)
{
    if (m_hovered == section) setHovered(QString());
}

void ShellModel::selectTab(const QString& section)
{
    if (!m_app) return;
    m_app->nav()->setSectionName(section);
    m_app->nav()->setPath({});
}

void ShellModel::open(const ListItem& item) { openById(item.tmdbId, item.type); }

void ShellModel::openById(std::int64_t tmdbId, ContentType type)
{
    if (m_app) m_app->nav()->push(AppRoute::detail(tmdbId, type));
}

void ShellModel::openById(double tmdbId, const QString& type)
{
    if (const auto contentType = contentTypeFromRaw(type)) openById(static_cast<std::int64_t>(tmdbId), *contentType);
}

void ShellModel::play(const PlayRoute& route)
{
    if (!m_app) return;
    if (m_app->env()->prefs().hasStreamingAddon() || route.directUrl) {
        m_app->setPlayback(PlaybackTarget::fromRoute(route));
    } else if (route.tmdbId) {
        openById(*route.tmdbId, route.type);
    }
}

void ShellModel::playLink(const QUrl& url)
{
    if (!m_app) return;
    m_app->setPlayback(PlaybackTarget::direct(url));
    setResolvePrompt(QString());
}

void ShellModel::dismissResolveSheet() { setResolvePrompt(QString()); }

void ShellModel::takeResolveRequest()
{
    Navigator* nav = m_app ? m_app->nav() : nullptr;
    if (!nav || !nav->requestResolveSheet()) return;
    setResolvePrompt(QUuid::createUuid().toString(QUuid::WithoutBraces));
    nav->setRequestResolveSheet(false);
}

void ShellModel::setResolvePrompt(const QString& prompt)
{
    if (m_resolvePrompt == prompt) return;
    m_resolvePrompt = prompt;
    Q_EMIT resolvePromptChanged();
}

} // namespace vezl
