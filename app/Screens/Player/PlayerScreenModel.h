#pragma once
// PlayerScreenModel: the player screen's own state and the rules behind its input, apart from
// the views: which side panel is open, whether the chrome (top bar and bottom cluster) and the
// pointer show, the centre flash, what a click, a double click, a pointer movement and each key
// do. The playback itself is the player model's (`player`); this model calls it and reads the
// few of its values the rules need. Without a player the actions only move the chrome.
//
// Chrome: bumpChrome() shows it and restarts a hide timer; when the timer ends the chrome and
// the pointer hide, but only while playback has started, no panel is open, the up-next card is
// not up and there is no error. Nothing else restarts the timer. A pointer movement counts only
// past `pointerThreshold` from the last one that counted; the pointer over the chrome holds the
// timer off, and leaving the chrome bumps it.
//
// Timers run on an injected scheduler (the system one unless set) and end on the main thread;
// every pending one is cancelled when the model goes, so none outlives the screen.
// Main thread only.
#include "app/Data/Persistence/PrefsStore.h"
#include "app/Player/PlayerModel.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Subscription.h"

#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace plat {
class Scheduler;
class NotificationCenter;
} // namespace plat

namespace vezl {

class PlayerScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The player model of the playback shown.
    Q_PROPERTY(vezl::PlayerModel* player READ player WRITE setPlayer NOTIFY playerChanged)
    // The preferences: the speed panel keeps the chosen speed there.
    Q_PROPERTY(vezl::PrefsStore* prefs READ prefs WRITE setPrefs NOTIFY prefsChanged)
    Q_PROPERTY(Panel activePanel READ activePanel NOTIFY activePanelChanged)
    Q_PROPERTY(bool chromeVisible READ chromeVisible NOTIFY chromeVisibleChanged)
    // The pointer is hidden until it next moves.
    Q_PROPERTY(bool cursorHidden READ cursorHidden NOTIFY cursorHiddenChanged)
    // The symbol the centre flash shows; "" while there is none.
    Q_PROPERTY(QString flashIcon READ flashIcon NOTIFY flashChanged)
    // Grows by one with every flash, so a repeated symbol is a new flash.
    Q_PROPERTY(int flashId READ flashId NOTIFY flashChanged)
public:
    // Capitalised so QML can name them (PlayerScreenModel.Subs).
    enum class Panel { None, Subs, Audio, Speed, Sources, Stats };
    Q_ENUM(Panel)

    struct Timings {
        std::chrono::milliseconds hideDelay{3000};
        std::chrono::milliseconds flashHold{550};
        std::chrono::milliseconds doubleClickInterval{400};
        double pointerThreshold = 1.5;  // points, in either direction
        double doubleClickDistance = 5; // points, in either direction
        double volumeStep = 0.05;
        double seekStep = 10; // seconds
    };

    explicit PlayerScreenModel(QObject* parent = nullptr);
    ~PlayerScreenModel() override;

    // Tests: a fake scheduler (whose clock also times double clicks), shorter timings, their own
    // notification centre. Set before the screen is shown.
    void setScheduler(plat::Scheduler& scheduler) { m_scheduler = &scheduler; }
    void setTimings(const Timings& timings) { m_timings = timings; }
    void setNotificationCenter(plat::NotificationCenter& center);

    PlayerModel* player() const { return m_player; }
    void setPlayer(PlayerModel* player);
    PrefsStore* prefs() const { return m_prefs; }
    void setPrefs(PrefsStore* prefs);
    Panel activePanel() const { return m_panel; }
    bool chromeVisible() const { return m_chromeVisible; }
    bool cursorHidden() const { return m_cursorHidden; }
    QString flashIcon() const { return m_flashIcon; }
    int flashId() const { return m_flashId; }
    // The last pointer position that counted as movement.
    QPointF lastHover() const { return m_lastHover; }

    // The screen is shown: playback starts and the chrome is bumped.
    Q_INVOKABLE void appeared();
    // The screen is gone: the hide timer ends and the playback is torn down (a second teardown
    // after a close is the player model's to ignore).
    Q_INVOKABLE void disappeared();

    Q_INVOKABLE void bumpChrome();
    Q_INVOKABLE void pointerMoved(double x, double y);
    Q_INVOKABLE void chromeEntered();
    Q_INVOKABLE void chromeExited();
    // The play/pause action: from the picture, a click closes an open panel instead.
    Q_INVOKABLE void surfaceClicked(bool fromButton);
    // A click on the picture: always a single click, and the second of a quick pair at about the
    // same place also a double click (full screen).
    Q_INVOKABLE void surfaceTapped(double x, double y);
    Q_INVOKABLE void togglePanel(vezl::PlayerScreenModel::Panel panel);
    // A panel's choice is done: the panel closes and the chrome is bumped.
    Q_INVOKABLE void panelDone();
    Q_INVOKABLE void flash(const QString& symbol);
    // A key without modifiers (Qt::Key, Qt::KeyboardModifiers); true when it is one of the
    // player's keys.
    Q_INVOKABLE bool handleKey(int key, int modifiers);
    // The close button, Escape without a panel and the error's way back.
    Q_INVOKABLE void close();

    // The controls' actions, each followed by a bump of the chrome.
    Q_INVOKABLE void seekBy(double seconds);
    Q_INVOKABLE void zap(int offset);
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void changeVolume(double volume);
    Q_INVOKABLE void toggleAspect();
    Q_INVOKABLE void togglePiP();
    Q_INVOKABLE void seekToFraction(double share);
    // The panels' choices: each calls the player, then closes the panel (panelDone), from C++
    // so the call completes even when the choice rebuilds the row it came from.
    // The speed is kept as the preferred one first, then applied to the engine.
    Q_INVOKABLE void chooseSpeed(double speed);
    Q_INVOKABLE void chooseAudio(int id);
    Q_INVOKABLE void chooseSource(int index);
    Q_INVOKABLE void chooseSubtitle(const QString& candidateId);
    Q_INVOKABLE void chooseEmbeddedSubtitle(int optionId);
    Q_INVOKABLE void chooseSubtitlesOff();

Q_SIGNALS:
    void playerChanged();
    void prefsChanged();
    void activePanelChanged();
    void chromeVisibleChanged();
    void cursorHiddenChanged();
    void flashChanged();
    // The window toggles full screen (the view owns the window).
    void fullScreenToggleRequested();
    // After the teardown of a close: the application removes the screen.
    void closeRequested();

private:
    plat::CancelToken later(std::chrono::milliseconds delay, std::function<void()> work);
    void hideIfIdle();
    bool mayHide() const;
    void setPanel(Panel panel);
    void setChromeVisible(bool visible);
    void setCursorHidden(bool hidden);
    void clearFlash(int id);
    bool isLiveRoute() const;
    void nudgeVolume(double delta);

    plat::Scheduler* m_scheduler;
    plat::NotificationCenter* m_center;
    Timings m_timings;
    QPointer<PlayerModel> m_player;
    QPointer<PrefsStore> m_prefs;
    plat::Subscription m_willTerminate;

    Panel m_panel = Panel::None;
    bool m_chromeVisible = true;
    bool m_cursorHidden = false;
    std::optional<plat::CancelToken> m_hideTask;
    QPointF m_lastHover{0, 0};
    QString m_flashIcon;
    int m_flashId = 0;
    // Every timer this model started; all are cancelled when it goes.
    plat::CancelToken m_lifetime;
    // The first click of a possible double click.
    std::optional<std::pair<plat::Clock::TimePoint, QPointF>> m_pendingClick;
};

} // namespace vezl
