/*
 * Connects the shell's QML to the application's navigator and playback. setApp hooks the
 * navigator's section and paste-a-link signals and starts the home feed. Tab and open calls move
 * the navigator, and the play calls either set the playback target or fall back to a title page.
 * resolvePrompt holds a fresh identity while the sheet is open and is empty otherwise.
 */
#include "app/Screens/Shell/ShellModel.h"

#include "app/Screens/Home/HomeScreenModel.h"
#include "platform/Dispatch/Spawn.h"

#include <QUuid>

namespace vezl {

ShellModel::ShellModel(QObject* parent)
    : QObject(parent)
{
}

// Cancels a home load that is still running, so it does not outlive its shell.
ShellModel::~ShellModel() { m_homeLoad.cancel(); }

void ShellModel::setApp(VezlApp* app)
{
    if (m_app == app) return;
    // Drops every navigator connection made to this model, including the lambda that uses this as
    // its context.
    if (m_app) m_app->nav()->disconnect(this);
    m_app = app;
    if (m_app) {
        Navigator* nav = m_app->nav();
        connect(nav, &Navigator::sectionChanged, this, [nav] { nav->setPath({}); });
        connect(nav, &Navigator::requestResolveSheetChanged, this, &ShellModel::takeResolveRequest);
        takeResolveRequest();
        // The home feed: one per shell, loaded once; it goes with the shell, mid-load too.
        if (!m_home) {
            m_home = std::make_unique<HomeViewModel>(m_app->env()->tmdb(), m_app->env()->progress());
            // The task holds the feed weakly, so it skips the load if the feed is gone before the
            // task starts.
            QPointer<HomeViewModel> home = m_home.get();
            m_homeLoad = plat::spawn([home]() -> QCoro::Task<> {
                if (home) co_await home->load();
            });
        }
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
    // The path is cleared here as well as through sectionChanged, so a press on the active tab
    // also pops its pages.
    m_app->nav()->setPath({});
}

void ShellModel::open(const ListItem& item) { openById(item.tmdbId, item.type); }

void ShellModel::openById(std::int64_t tmdbId, ContentType type)
{
    if (m_app) m_app->nav()->push(AppRoute::detail(tmdbId, type));
}

void ShellModel::openById(double tmdbId, const QString& type)
{
    // QML numbers arrive as double and are truncated to form the id. A type string that is not
    // recognised opens nothing.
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

void ShellModel::playRoute(const QVariant& route)
{
    if (route.metaType() == QMetaType::fromType<PlayRoute>()) play(route.value<PlayRoute>());
}

void ShellModel::resume(const QString& key)
{
    if (!m_app) return;
    if (const auto entry = m_app->env()->progress().get(key)) play(HomeScreenModel::route(*entry));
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
    // A new identity for each request makes every opening a distinct value, even right after a
    // dismissal. The flag is lowered only after the prompt is set, and a re-entry through the
    // change signal stops at the guard above.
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
