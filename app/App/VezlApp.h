#pragma once
// VezlApp: the application as its one window sees it. It owns the container, the navigator and
// the update controller, holds the title being played, whether the lock was passed in this run
// and the profile active in the window, and decides which root screen the window shows:
//   locked  : a lock code is set, the lock was not passed in this run, and its open time ran out
//   gate    : no profile is active in the window
//   shell   : a profile is active (the kids shell for a kids profile, else the main shell)
//   playing : the shell with the player over it, while a title plays
// It performs the window's profile transitions (picking a profile, leaving it for the gate),
// closes the player, and forwards "vezl.checkForUpdates" to the update controller.
//
// Every launch starts at the lock or the gate; the last active profile is not reopened.
// Main thread only.
#include "app/App/AppEnvironment.h"
#include "app/App/Navigator.h"
#include "app/App/UpdaterController.h"
#include "app/Domain/PlaybackTarget.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/NotificationCenter.h"
#include "platform/Dispatch/Subscription.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;

namespace vezl {

class VezlApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The program builds the one application object.")
    Q_PROPERTY(vezl::AppEnvironment* env READ env CONSTANT)
    Q_PROPERTY(vezl::Navigator* nav READ nav CONSTANT)
    Q_PROPERTY(vezl::UpdaterController* updater READ updater CONSTANT)
    // "locked", "gate", "shell" or "playing".
    Q_PROPERTY(QString rootState READ rootStateName NOTIFY rootStateChanged)
    Q_PROPERTY(bool profileIsKids READ profileIsKids NOTIFY profileChanged)
    // The identity of the title being played ("" when none) and what the player shows of it.
    Q_PROPERTY(QString playbackId READ playbackId NOTIFY playbackChanged)
    Q_PROPERTY(QString playbackSource READ playbackSource NOTIFY playbackChanged)
    // The about panel's versions: "CFBundleShortVersionString" and "CFBundleVersion", "0" when absent.
    Q_PROPERTY(QString shortVersion READ shortVersion CONSTANT)
    Q_PROPERTY(QString buildVersion READ buildVersion CONSTANT)
public:
    // The product's web site, opened by the help menu.
    static constexpr const char* kWebsite = "https://vezl.app";

    enum class RootState { locked, gate, shell, playing };

    struct Parts {
        AppEnvironment::Storage storage;
        plat::Updater::Options updater;
        const plat::Clock* clock = &plat::Clock::system();
        plat::NotificationCenter* center = &plat::NotificationCenter::defaultCenter();
    };

    explicit VezlApp(Parts parts, QObject* parent = nullptr);
    ~VezlApp() override;

    // What an engine needs before it loads the window: the modules' import path and the symbol
    // icon images.
    static void prepareEngine(QQmlEngine& engine, const QString& iconRoot);

    AppEnvironment* env() const { return m_env; }
    Navigator* nav() const { return m_nav; }
    UpdaterController* updater() const { return m_updater; }
    // Where "vezl.checkForUpdates" is posted and observed.
    plat::NotificationCenter& notificationCenter() const { return m_center; }

    bool needsLock() const;
    RootState rootState() const;
    QString rootStateName() const;

    const std::optional<ProfileRecord>& profile() const { return m_profile; }
    bool profileIsKids() const { return m_profile && m_profile->isKids; }
    bool unlocked() const { return m_unlocked; }

    const std::optional<PlaybackTarget>& playback() const { return m_playback; }
    // Starts (a target) or ends (nothing) playback over the shell.
    void setPlayback(std::optional<PlaybackTarget> target);
    QString playbackId() const { return m_playback ? m_playback->id() : QString(); }
    QString playbackSource() const;

    // The lock screen's acceptance: the lock stays open for the rest of this run.
    Q_INVOKABLE void unlock();
    // Picking a profile: the cloud mirror off, the container switched, home with no pages.
    void activate(const ProfileRecord& record);
    // The same by id; an unknown id does nothing.
    Q_INVOKABLE void activateProfile(const QString& id);
    // Leaving the profile for the gate: the player closes first.
    Q_INVOKABLE void switchProfile();
    // The player's close action for the target it was built with: over a catalogue title that
    // is not live, that title's page is put on top; then playback ends.
    void closePlayer(const PlaybackTarget& builtWith);
    // closePlayer() for the target the player layer shows now (the layer is rebuilt whenever
    // the target changes, so that is the one it was built with).
    Q_INVOKABLE void closeCurrentPlayer();

    static QString shortVersion();
    static QString buildVersion();
    // Opens the web site in the default browser; nothing when the address does not parse.
    Q_INVOKABLE void openWebsite() const;

Q_SIGNALS:
    void rootStateChanged();
    void profileChanged();
    void playbackChanged();

private:
    void reevaluate();

    const plat::Clock& m_clock;
    plat::NotificationCenter& m_center;
    AppEnvironment* m_env;
    Navigator* m_nav;
    UpdaterController* m_updater;
    plat::Subscription m_checkForUpdates;
    bool m_unlocked = false;
    std::optional<ProfileRecord> m_profile;
    std::optional<PlaybackTarget> m_playback;
    RootState m_lastState = RootState::gate;
};

} // namespace vezl
