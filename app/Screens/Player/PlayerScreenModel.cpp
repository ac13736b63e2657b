/*
 * Keeps the player screen's view state (open panel, chrome and pointer visibility, centre flash)
 * and turns clicks, pointer moves and keys into calls on the player model. Timed work goes through
 * later(), whose tokens are children of m_lifetime, so the destructor's cancel stops every pending
 * hide or flash. bumpChrome and the hide timer form the chrome cycle: actions bump the chrome, and
 * hideIfIdle hides it only when mayHide agrees. A terminate notification saves progress through
 * the same player.
 */
#include "app/Screens/Player/PlayerScreenModel.h"

#include "app/App/AppDelegate.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/NotificationCenter.h"
#include "platform/Dispatch/Scheduler.h"

#include <cmath>

namespace vezl {

PlayerScreenModel::PlayerScreenModel(QObject* parent)
    : QObject(parent)
    , m_scheduler(&plat::Scheduler::system())
    , m_center(nullptr)
{
    // The default centre is subscribed from the start, and a later setNotificationCenter replaces
    // the subscription held in m_willTerminate.
    setNotificationCenter(plat::NotificationCenter::defaultCenter());
}

// Cancelling the parent token reaches every token later() handed out, including the hide and flash
// timers.
PlayerScreenModel::~PlayerScreenModel() { m_lifetime.cancel(); }

void PlayerScreenModel::setNotificationCenter(plat::NotificationCenter& center)
{
    m_center = &center;
    QPointer<PlayerScreenModel> self(this);
    // Posted on the main thread by the application delegate: the progress is saved at once,
    // forced and not completed.
    m_willTerminate = center.addObserver(AppDelegate::kWillTerminate, [self] {
        // The QPointer makes the callback do nothing once the model is gone.
        if (self && self->m_player) self->m_player->saveProgress(true, false);
    });
}

void PlayerScreenModel::setPlayer(PlayerModel* player)
{
    if (m_player == player) return;
    m_player = player;
    Q_EMIT playerChanged();
}

void PlayerScreenModel::setPrefs(PrefsStore* prefs)
{
    if (m_prefs == prefs) return;
    m_prefs = prefs;
    Q_EMIT prefsChanged();
}

plat::CancelToken PlayerScreenModel::later(std::chrono::milliseconds delay, std::function<void()> work)
{
    // The token is a child of m_lifetime, so it ends either on its own or with the model.
    const plat::CancelToken token = m_lifetime.child();
    QPointer<PlayerScreenModel> self(this);
    // The scheduler may fire on its own thread; the work runs on the main thread, where the
    // screen is checked for being still there and the timer for being still wanted.
    m_scheduler->schedule(
        delay,
        [self, token, work = std::move(work)] {
            plat::DispatchQueue::main().async([self, token, work] {
                // Both checks run here on the main thread, which is why the lambdas passed from
                // bumpChrome and flash may capture a raw this.
                if (self && !token.isCancelled()) work();
            });
        },
        token);
    return token;
}

bool PlayerScreenModel::isLiveRoute() const { return m_player && m_player->isLiveChannel(); }

void PlayerScreenModel::appeared()
{
    if (m_player) m_player->start();
    bumpChrome();
}

void PlayerScreenModel::disappeared()
{
    // The hide timer ends before teardown, so hideIfIdle never runs against a torn-down player.
    if (m_hideTask) m_hideTask->cancel();
    m_hideTask.reset();
    if (m_player) m_player->teardown();
}

// --- chrome -------------------------------------------------------------------------------

void PlayerScreenModel::bumpChrome()
{
    setChromeVisible(true);
    // The old timer is cancelled so only the newest bump decides when the chrome hides: three
    // bumps one second apart hide it 3000 ms after the last one.
    if (m_hideTask) m_hideTask->cancel();
    m_hideTask = later(m_timings.hideDelay, [this] { hideIfIdle(); });
}

bool PlayerScreenModel::mayHide() const
{
    // Any of these conditions keeps the chrome up, and since nothing restarts the timer, the
    // chrome stays until the next bump.
    if (!m_player || !m_player->started() || m_panel != Panel::None || m_player->upNextActive()) return false;
    return !m_player->errorText();
}

void PlayerScreenModel::hideIfIdle()
{
    m_hideTask.reset();
    if (!mayHide()) return;
    setChromeVisible(false);
    setCursorHidden(true);
}

void PlayerScreenModel::pointerMoved(double x, double y)
{
    // Any movement brings the pointer back; only a real one brings the chrome.
    setCursorHidden(false);
    const double t = m_timings.pointerThreshold;
    // Each axis is tested on its own. From (100, 100), a move to (101, 101) only shows the
    // pointer, while a move to (102, 100) passes the 1.5 threshold, bumps the chrome and becomes
    // the new reference.
    if (std::fabs(x - m_lastHover.x()) <= t && std::fabs(y - m_lastHover.y()) <= t) return;
    m_lastHover = QPointF(x, y);
    bumpChrome();
}

void PlayerScreenModel::chromeEntered()
{
    if (m_hideTask) m_hideTask->cancel();
    m_hideTask.reset();
}

void PlayerScreenModel::chromeExited()
{
    // A chrome fading out loses the pointer too; that is no leaving.
    if (m_chromeVisible) bumpChrome();
}

void PlayerScreenModel::setChromeVisible(bool visible)
{
    if (m_chromeVisible == visible) return;
    m_chromeVisible = visible;
    Q_EMIT chromeVisibleChanged();
}

void PlayerScreenModel::setCursorHidden(bool hidden)
{
    if (m_cursorHidden == hidden) return;
    m_cursorHidden = hidden;
    Q_EMIT cursorHiddenChanged();
}

// --- clicks and panels ----------------------------------------------------------------------

void PlayerScreenModel::surfaceClicked(bool fromButton)
{
    // Only a click from the picture closes a panel. The Space key passes fromButton true, so it
    // always toggles.
    if (!fromButton && m_panel != Panel::None) {
        setPanel(Panel::None);
        bumpChrome();
        return;
    }
    if (m_player) m_player->togglePlayPause();
    // The status as it stands right after the toggle (an adapter may report it at once).
    const bool playing = m_player && m_player->status() == PlaybackStatus::playing;
    // The symbol shows the action the new state offers, so playing now gives pause.fill.
    flash(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    bumpChrome();
}

void PlayerScreenModel::surfaceTapped(double x, double y)
{
    const auto now = m_scheduler->clock().now();
    const QPointF at(x, y);
    bool isDouble = false;
    if (m_pendingClick) {
        const QPointF d = at - m_pendingClick->second;
        // For example, a tap at (10, 10) and another 300 ms later at (13, 12): 300 ≤ 400 and both
        // offsets are ≤ 5, so this is a double click.
        isDouble = now - m_pendingClick->first <= m_timings.doubleClickInterval &&
            std::fabs(d.x()) <= m_timings.doubleClickDistance && std::fabs(d.y()) <= m_timings.doubleClickDistance;
    }
    // A third quick click starts a new pair.
    if (isDouble) {
        m_pendingClick.reset();
    } else {
        m_pendingClick.emplace(now, at);
    }
    // Every tap also toggles play and pause, so a double click toggles twice before full screen is
    // requested.
    surfaceClicked(false);
    if (isDouble) Q_EMIT fullScreenToggleRequested();
}

void PlayerScreenModel::togglePanel(Panel panel)
{
    setPanel(m_panel == panel ? Panel::None : panel);
    bumpChrome();
}

void PlayerScreenModel::panelDone()
{
    setPanel(Panel::None);
    bumpChrome();
}

void PlayerScreenModel::setPanel(Panel panel)
{
    if (m_panel == panel) return;
    m_panel = panel;
    Q_EMIT activePanelChanged();
}

// --- flash ----------------------------------------------------------------------------------

void PlayerScreenModel::flash(const QString& symbol)
{
    const int id = ++m_flashId;
    m_flashIcon = symbol;
    Q_EMIT flashChanged();
    later(m_timings.flashHold, [this, id] { clearFlash(id); });
}

// Suppose flash A (id 1) is followed by flash B (id 2) within 550 ms: A's timer then finds 1 ≠ 2
// and leaves B's symbol in place.
void PlayerScreenModel::clearFlash(int id)
{
    // A newer flash has its own timer.
    if (id != m_flashId || m_flashIcon.isEmpty()) return;
    m_flashIcon.clear();
    Q_EMIT flashChanged();
}

// --- actions --------------------------------------------------------------------------------

void PlayerScreenModel::close()
{
    // Teardown comes before closeRequested, so playback ends before the application removes the
    // screen.
    if (m_player) m_player->teardown();
    Q_EMIT closeRequested();
}

void PlayerScreenModel::seekBy(double seconds)
{
    if (m_player) m_player->seekBy(seconds);
    bumpChrome();
}

void PlayerScreenModel::seekToFraction(double share)
{
    if (m_player) m_player->seekToFraction(share);
    bumpChrome();
}

void PlayerScreenModel::chooseSpeed(double speed)
{
    // Without prefs the speed still reaches the player, and with neither set only the panel
    // closes.
    if (m_prefs) m_prefs->setPlaybackSpeed(speed);
    if (m_player) m_player->setPlaybackSpeed(speed);
    panelDone();
}

void PlayerScreenModel::chooseAudio(int id)
{
    if (m_player) m_player->selectAudio(id);
    panelDone();
}

void PlayerScreenModel::chooseSource(int index)
{
    if (m_player) m_player->playSource(index, 0);
    panelDone();
}

void PlayerScreenModel::chooseSubtitle(const QString& candidateId)
{
    if (m_player) m_player->selectSubtitle(candidateId);
    panelDone();
}

void PlayerScreenModel::chooseEmbeddedSubtitle(int optionId)
{
    if (m_player) m_player->selectEmbeddedSubtitle(optionId);
    panelDone();
}

void PlayerScreenModel::chooseSubtitlesOff()
{
    if (m_player) m_player->turnOffSubs();
    panelDone();
}

void PlayerScreenModel::zap(int offset)
{
    if (m_player) m_player->zap(offset);
    bumpChrome();
}

void PlayerScreenModel::toggleMute()
{
    if (m_player) m_player->setMuted(!m_player->muted());
    bumpChrome();
}

void PlayerScreenModel::changeVolume(double volume)
{
    if (m_player) m_player->setVolume(volume);
    bumpChrome();
}

void PlayerScreenModel::nudgeVolume(double delta)
{
    // Muted counts as 0, so from muted at 0.8, Up asks for 0.05. Nothing clamps here, so 1.0 plus
    // 0.05 goes on as 1.05.
    const double base = !m_player || m_player->muted() ? 0.0 : m_player->volume();
    changeVolume(base + delta);
}

void PlayerScreenModel::toggleAspect()
{
    if (m_player) m_player->toggleAspect();
    bumpChrome();
}

void PlayerScreenModel::togglePiP()
{
    if (m_player) m_player->togglePiP();
    bumpChrome();
}

// --- keys -----------------------------------------------------------------------------------

bool PlayerScreenModel::handleKey(int key, int modifiers)
{
    // Arrows may arrive flagged as keypad keys; that is no modifier the user pressed.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    // Keys not listed return false, so the event can be handled elsewhere.
    switch (key) {
    case Qt::Key_Space: surfaceClicked(true); return true;
    case Qt::Key_Left: seekBy(-m_timings.seekStep); return true;
    case Qt::Key_Right: seekBy(m_timings.seekStep); return true;
    case Qt::Key_Up:
        if (isLiveRoute())
            zap(1);
        else
            nudgeVolume(m_timings.volumeStep);
        return true;
    case Qt::Key_Down:
        if (isLiveRoute())
            zap(-1);
        else
            nudgeVolume(-m_timings.volumeStep);
        return true;
    case Qt::Key_M: toggleMute(); return true;
    case Qt::Key_P: togglePiP(); return true;
    case Qt::Key_Escape:
        // Escape closes an open panel without bumping the chrome, and only with no panel open does
        // it close the screen.
        if (m_panel != Panel::None)
            setPanel(Panel::None);
        else
            close();
        return true;
    case Qt::Key_F: Q_EMIT fullScreenToggleRequested(); return true;
    default: return false;
    }
}

} // namespace vezl
