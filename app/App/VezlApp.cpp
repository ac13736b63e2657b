/*
 * Builds the app's child objects, then keeps the root screen in step with the lock preferences,
 * the active profile and playback. Each state-changing method updates its own field and signal
 * first and then calls reevaluate. reevaluate emits rootStateChanged only when the derived state
 * differs from the last one recorded, so a change that leaves the screen as it was causes no
 * rebuild.
 */
#include "app/App/VezlApp.h"

#include "platform/System/BundleInfo.h"
#include "platform/System/UrlOpener.h"
#include "platform/UI/SymbolIconProvider.h"

#include <QMetaObject>
#include <QPointer>
#include <QQmlEngine>

#include <chrono>
#include <utility>

namespace vezl {

VezlApp::VezlApp(Parts parts, QObject* parent)
    : QObject(parent)
    , m_clock(*parts.clock)
    , m_center(*parts.center)
    , m_env(new AppEnvironment(std::move(parts.storage), this))
    , m_nav(new Navigator(this))
    , m_updater(new UpdaterController(std::move(parts.updater), this))
{
    // The observer holds a guarded pointer, so a post arriving after the controller is gone does
    // nothing.
    QPointer<UpdaterController> updater(m_updater);
    // Posts may come from any thread; the check starts on the main thread.
    m_checkForUpdates = m_center.addObserver(UpdaterController::kCheckForUpdatesNotification, [updater] {
        if (updater) QMetaObject::invokeMethod(updater, &UpdaterController::checkForUpdates, Qt::QueuedConnection);
    });
    connect(&m_env->prefs(), &PrefsStore::pinCodeChanged, this, &VezlApp::reevaluate);
    connect(&m_env->prefs(), &PrefsStore::unlockedUntilChanged, this, &VezlApp::reevaluate);
    // Seeding the last state here keeps the first reevaluate from reporting a change that never
    // happened.
    m_lastState = rootState();
}

VezlApp::~VezlApp() = default;

void VezlApp::prepareEngine(QQmlEngine& engine, const QString& iconRoot)
{
    // The application's QML modules live in the resources under /qt/qml, which Qt 6.4 does not
    // search by default.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QString::fromLatin1(plat::SymbolIconProvider::kProviderId),
                            new plat::SymbolIconProvider(iconRoot));
}

bool VezlApp::needsLock() const
{
    if (m_unlocked) return false;
    if (!m_env->prefs().hasPinCode()) return false;
    // The wall clock is taken as seconds since the epoch and compared with the stored deadline.
    // For example, with a deadline of 1000.0 the lock stays open up to 999.9 and applies again
    // from 1000.0 on.
    const auto now = std::chrono::duration<double>(m_clock.wallNow().time_since_epoch()).count();
    return now >= m_env->prefs().unlockedUntil();
}

VezlApp::RootState VezlApp::rootState() const
{
    // The lock outranks everything, so while it applies neither the gate nor the player is shown.
    if (needsLock()) return RootState::locked;
    if (!m_profile) return RootState::gate;
    return m_playback ? RootState::playing : RootState::shell;
}

QString VezlApp::rootStateName() const
{
    switch (rootState()) {
    case RootState::locked: return QStringLiteral("locked");
    case RootState::gate: return QStringLiteral("gate");
    case RootState::shell: return QStringLiteral("shell");
    case RootState::playing: return QStringLiteral("playing");
    }
    return {};
}

// The window's content is rebuilt on each of these changes; the lock condition is read then,
// with the time of that moment (no timer re-reads it).
void VezlApp::reevaluate()
{
    const RootState state = rootState();
    if (state == m_lastState) return;
    m_lastState = state;
    Q_EMIT rootStateChanged();
}

QString VezlApp::playbackSource() const
{
    if (!m_playback) return {};
    if (const QUrl* url = m_playback->url()) {
        // A local file shows as a path, anything else as the full URL.
        return url->isLocalFile() ? url->toLocalFile() : url->toString();
    }
    // A route without a direct address falls back to its title; a target that is neither a URL nor
    // a route is read as a dubbed one.
    if (const PlayRoute* route = m_playback->route()) return route->directUrl.value_or(route->title);
    return m_playback->dubbed()->seriesTitle;
}

void VezlApp::setPlayback(std::optional<PlaybackTarget> target)
{
    if (m_playback == target) return;
    m_playback = std::move(target);
    Q_EMIT playbackChanged();
    reevaluate();
}

void VezlApp::unlock()
{
    if (m_unlocked) return;
    m_unlocked = true;
    reevaluate();
}

void VezlApp::activate(const ProfileRecord& record)
{
    m_env->prefs().setICloudSyncEnabled(false);
    m_env->activateProfile(record.id);
    m_nav->setSection(Navigator::Section::home);
    m_nav->clearPath();
    // The profile is set only after navigation is reset, so profileChanged observers already see
    // home with no pages.
    m_profile = record;
    Q_EMIT profileChanged();
    reevaluate();
}

void VezlApp::activateProfile(const QString& id)
{
    if (const auto record = m_env->profiles().profile(id)) activate(*record);
}

void VezlApp::switchProfile()
{
    // The player closes first, without the shell being shown on its own in between.
    if (m_playback) {
        // Reset directly rather than through setPlayback, so the state is reevaluated once, after
        // the profile is cleared, and goes straight to the gate.
        m_playback.reset();
        Q_EMIT playbackChanged();
    }
    m_nav->setSection(Navigator::Section::home);
    m_nav->clearPath();
    m_profile.reset();
    Q_EMIT profileChanged();
    reevaluate();
}

void VezlApp::closePlayer(const PlaybackTarget& builtWith)
{
    const PlayRoute* route = builtWith.route();
    // Live channels and titles without a TMDB id leave navigation unchanged.
    if (route && route->tmdbId && !route->isLive) m_nav->showDetail(*route->tmdbId, route->type);
    setPlayback(std::nullopt);
}

void VezlApp::closeCurrentPlayer()
{
    // A copy is passed because closePlayer ends by resetting the very optional it would otherwise
    // be reading from.
    if (m_playback) closePlayer(PlaybackTarget(*m_playback));
}

QString VezlApp::shortVersion() { return plat::BundleInfo::shortVersion(); }

QString VezlApp::buildVersion() { return plat::BundleInfo::buildVersion(); }

void VezlApp::openWebsite() const
{
    // Strict parsing rejects a malformed address instead of repairing it.
    const QUrl site(QString::fromLatin1(kWebsite), QUrl::StrictMode);
    if (site.isValid()) plat::UrlOpener::open(site);
}

} // namespace vezl
