#pragma once
// TraktAuth: the link between the active profile and one Trakt account.
//
// Runs the device-code sign-in (the user types a short code on Trakt's page while this polls),
// keeps the profile's tokens in the secret store only (key "vezl_trakt_tokens_" + profile id;
// never in the preferences, the cloud store or a log), hands out a valid access token to every
// other part (refreshing it shortly before it expires, one refresh at a time for all callers)
// and unlinks. `state` is what the settings screen shows; `stateChanged` fires on every
// assignment, also of an equal value.
//
// Results that finish late are dropped: a sign-in, refresh or user-name answer that completes
// after a profile switch (`activate`), an `unlink`, a profile wipe or a cancellation stores
// nothing and changes no state, so tokens never land under another profile and an unlink is
// never undone.
//
// Threads: the main thread only. Tasks hold the object weakly and end quietly when it is gone.
#include "app/Data/Trakt/TraktAPI.h"
#include "app/Data/Trakt/TraktLinkState.h"
#include "app/Data/Trakt/TraktTimings.h"
#include "app/Data/Trakt/TraktTokenBlob.h"

#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/TaskHandle.h"
#include "platform/Storage/SecretStore.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vezl {

class TraktAuth : public QObject {
    Q_OBJECT
public:
    static constexpr const char* secretKeyPrefix = "vezl_trakt_tokens_";
    static QString secretKey(const QString& profileID);

    // All three must outlive the object.
    TraktAuth(TraktAPI& api, plat::SecretStore& secrets, plat::Scheduler& scheduler = plat::Scheduler::system(),
              TraktTimings timings = {}, QObject* parent = nullptr);
    ~TraktAuth() override;

    // Switches to a profile: stops a sign-in, forgets a running refresh, and shows the
    // profile's stored link once its tokens are read (unlinked meanwhile).
    QCoro::Task<> activate(QString profileID);
    void startDeviceLink();
    void cancelDeviceLink();
    // Revokes (without waiting) and forgets the active profile's tokens.
    void unlink();
    // Removes a deleted profile's tokens (revoked first, without waiting); unlinks when it is
    // the active one.
    QCoro::Task<> wipeProfile(QString profileID);

    // A usable access token; throws TraktError::unauthorized without stored tokens or when the
    // refresh is refused (which unlinks), the refresh's own error otherwise, and
    // plat::CancellationError when the profile changed or was unlinked meanwhile.
    QCoro::Task<QString> validToken(bool forceRefresh);

    const TraktLinkState& state() const { return m_state; }
    const QString& profileID() const { return m_profileID; }
    // The stored tokens' generation: bumped by every activate, unlink and wipe of the active
    // profile. Work started under one generation drops its results under another.
    std::uint64_t generation() const { return m_generation; }

    std::function<void()> onLinked;

Q_SIGNALS:
    void stateChanged();

private:
    struct RefreshFlight;

    void setState(TraktLinkState state);
    void forgetTokens();
    QCoro::Task<> persist(TraktTokenBlob blob);
    bool refreshDue(const TraktTokenBlob& blob, std::int64_t nowMs) const;
    std::shared_ptr<RefreshFlight> startRefresh(const TraktTokenBlob& blob);

    static QCoro::Task<> runDeviceLink(QPointer<TraktAuth> self, std::uint64_t generation, plat::CancelToken cancel);
    static QCoro::Task<> pollUntilDone(QPointer<TraktAuth> self, std::uint64_t generation, TraktDeviceCode code,
                                       plat::CancelToken cancel);
    static QCoro::Task<> completeLink(QPointer<TraktAuth> self, std::uint64_t generation, TraktTokenResponse tokens,
                                      plat::CancelToken cancel);
    static QCoro::Task<TraktTokenBlob> refreshBlob(QPointer<TraktAuth> self, std::uint64_t generation,
                                                   TraktTokenBlob blob, plat::CancelToken cancel);
    bool current(std::uint64_t generation) const { return generation == m_generation; }

    TraktAPI& m_api;
    plat::SecretStore& m_secrets;
    plat::Scheduler& m_scheduler;
    const TraktTimings m_timings;

    QString m_profileID;
    std::uint64_t m_generation = 0;
    std::optional<TraktTokenBlob> m_blob; // the active profile's tokens as last read or stored
    TraktLinkState m_state;
    plat::TaskHandle m_pollTask;
    std::shared_ptr<RefreshFlight> m_refresh;
};

} // namespace vezl
