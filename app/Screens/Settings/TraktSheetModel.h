#pragma once
// TraktSheetModel: the sheet that links the active profile to a Trakt account with a device
// code, and once linked shows the account with sync and unlink.
//
// - Shown (`appear`): an unlinked account starts one device link; a pending code is shown again
//   and a linked account as it is. A link that fails returns to "unlinked" and the sheet shows
//   the preparing view without starting another (closing and reopening does).
// - Copy puts the user code on the clipboard and shows a check mark for 2 seconds; each press
//   has its own timer, none cancels another.
// - The activation page is a fixed address of this program, never the one the device code
//   carries.
// - Close (the button or Escape) cancels a pending link first; unlink unlinks and closes.
// - The last sync's time reads "آخر مزامنة: " and how long ago, computed when the sync state
//   changes, never by a timer.
// The copy timer holds the model weakly: a sheet closed meanwhile is never touched.
// Main thread only.
#include "app/App/AppEnvironment.h"
#include "platform/Dispatch/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace vezl {

// The sheet's one wait.
struct TraktSheetTimings {
    std::chrono::milliseconds copyReset{2000};
};

class TraktSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY envChanged)
    // "pending", "linked" or "unlinked".
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString userCode READ userCode NOTIFY stateChanged)
    Q_PROPERTY(QString username READ username NOTIFY stateChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(QString copySymbol READ copySymbol NOTIFY copiedChanged)
    Q_PROPERTY(QString openTitle READ openTitle CONSTANT)
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncChanged)
    Q_PROPERTY(QString syncTitle READ syncTitle NOTIFY syncChanged)
    Q_PROPERTY(QString lastSyncText READ lastSyncText NOTIFY syncChanged) // "" before any sync
public:
    static constexpr const char* kActivationPage = "https://trakt.tv/activate";

    using Timings = TraktSheetTimings;

    explicit TraktSheetModel(QObject* parent = nullptr);

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);
    // Tests: a fake scheduler and shorter timings.
    void setScheduler(plat::Scheduler& scheduler, Timings timings = {});

    QString state() const;
    QString userCode() const;
    QString username() const;
    bool copied() const { return m_copied; }
    QString copySymbol() const;
    static QString openTitle();
    bool syncing() const { return m_env && m_env->trakt().isSyncing(); }
    QString syncTitle() const;
    QString lastSyncText() const;

    Q_INVOKABLE void appear();
    Q_INVOKABLE void copyCode();
    Q_INVOKABLE void openActivation();
    Q_INVOKABLE void syncNow();
    // The close button and Escape: a pending link is cancelled, then `done`.
    Q_INVOKABLE void close();
    // "إلغاء الربط": unlinks, then `done`.
    Q_INVOKABLE void unlink();

Q_SIGNALS:
    void envChanged();
    void stateChanged();
    void copiedChanged();
    void syncChanged();
    void done();

private:
    void setCopied(bool on);
    const TraktLinkState* link() const { return m_env ? &m_env->trakt().auth().state() : nullptr; }

    QPointer<AppEnvironment> m_env;
    QList<QMetaObject::Connection> m_watch;
    plat::Scheduler* m_scheduler;
    Timings m_timings;
    bool m_copied = false;
};

} // namespace vezl
