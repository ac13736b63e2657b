#pragma once
// PrefsStore: the user's preferences on this machine (subtitle style, playback defaults, the
// application lock code, recent searches, the subtitle remembered per title, the debrid
// tokens, the active profile id, the cloud switch) and the installed add-ons with their cloud
// mirror.
//
// Each preference is backed by one key of the standard defaults, read once at construction.
// Every assignment writes (or removes) the key, also when the value is unchanged; observers
// are told only when the value changed. Normalisation on write (trimming, lower-casing)
// applies to the stored copy only.
//
// Secrets and codes: the debrid tokens live in the secret store, never in the defaults (a
// token found there in the clear is moved over and then removed); they arrive from the secret
// store shortly after construction, unless assigned first. The lock code is stored as a
// salted hash (CodeHash); `pinCode` holds that hash, and `verifyPinCode` checks a code, at most
// five wrong ones in a row before a 30-second lock.
//
// A stored value that cannot be read (wrong kind, undecodable JSON) gives the default and is
// copied to "<key>.unreadable" before the first write replaces it.
#include "app/Data/Persistence/CloudChangeWatch.h"
#include "app/Data/Persistence/CodeLockout.h"
#include "app/Domain/DebridCredential.h"
#include "app/Domain/StreamAddon.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Storage/CloudKeyValueStore.h"
#include "platform/Storage/Defaults.h"
#include "platform/Storage/SecretStore.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vezl {

struct SubtitleChoice {
    QString source;
    std::optional<QString> title;
    QString lang;
    bool operator==(const SubtitleChoice&) const = default;
};

class PrefsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString subtitleLang READ subtitleLang WRITE setSubtitleLang NOTIFY subtitleLangChanged)
    Q_PROPERTY(bool subtitleDefaultOn READ subtitleDefaultOn WRITE setSubtitleDefaultOn NOTIFY subtitleDefaultOnChanged)
    Q_PROPERTY(double subtitleScale READ subtitleScale WRITE setSubtitleScale NOTIFY subtitleScaleChanged)
    Q_PROPERTY(double subtitleBoxOpacity READ subtitleBoxOpacity WRITE setSubtitleBoxOpacity NOTIFY subtitleBoxOpacityChanged)
    Q_PROPERTY(bool subtitleOutline READ subtitleOutline WRITE setSubtitleOutline NOTIFY subtitleOutlineChanged)
    Q_PROPERTY(QString subtitlePosition READ subtitlePosition WRITE setSubtitlePosition NOTIFY subtitlePositionChanged)
    Q_PROPERTY(bool hasPinCode READ hasPinCode NOTIFY pinCodeChanged)
    Q_PROPERTY(double unlockedUntil READ unlockedUntil WRITE setUnlockedUntil NOTIFY unlockedUntilChanged)
    Q_PROPERTY(QString aspectMode READ aspectMode WRITE setAspectMode NOTIFY aspectModeChanged)
    Q_PROPERTY(double playbackSpeed READ playbackSpeed WRITE setPlaybackSpeed NOTIFY playbackSpeedChanged)
    Q_PROPERTY(QStringList recentSearches READ recentSearches WRITE setRecentSearches NOTIFY recentSearchesChanged)
    Q_PROPERTY(bool debridPromoSeen READ debridPromoSeen NOTIFY debridPromoSeenChanged)
    Q_PROPERTY(QString activeProfile READ activeProfile WRITE setActiveProfile NOTIFY activeProfileChanged)
    Q_PROPERTY(bool iCloudSyncEnabled READ iCloudSyncEnabled WRITE setICloudSyncEnabled NOTIFY iCloudSyncEnabledChanged)
    Q_PROPERTY(bool hasStreamingAddon READ hasStreamingAddon NOTIFY installedAddonsChanged)
    Q_PROPERTY(bool hasDubbedAddon READ hasDubbedAddon NOTIFY installedAddonsChanged)
public:
    static constexpr const char* addonCloudKey = "kv_vezl_addons";
    static constexpr const char* realDebridKey = "real_debrid_token";
    static constexpr const char* torBoxKey = "torbox_token";

    // `secrets` may be null (the tokens then live in memory only). All references must outlive
    // the store.
    PrefsStore(plat::Defaults& standard, plat::CloudKeyValueStore& cloud, plat::SecretStore* secrets,
               const plat::Clock& clock = plat::Clock::system(), QObject* parent = nullptr);

    QString subtitleLang() const { return m_subtitleLang; }
    void setSubtitleLang(const QString& value);
    bool subtitleDefaultOn() const { return m_subtitleDefaultOn; }
    void setSubtitleDefaultOn(bool value);
    double subtitleScale() const { return m_subtitleScale; }
    void setSubtitleScale(double value);
    double subtitleBoxOpacity() const { return m_subtitleBoxOpacity; }
    void setSubtitleBoxOpacity(double value);
    bool subtitleOutline() const { return m_subtitleOutline; }
    void setSubtitleOutline(bool value);
    QString subtitlePosition() const { return m_subtitlePosition; }
    void setSubtitlePosition(const QString& value);

    // The stored hash of the lock code (or, right after assigning none or "", that value).
    const std::optional<QString>& pinCode() const { return m_pinCode; }
    bool hasPinCode() const { return m_pinCode && !m_pinCode->isEmpty(); }
    // A code in the clear is hashed; none or "" removes the lock.
    void setPinCode(const std::optional<QString>& code);
    // Counts toward the code-entry lock (CodeLockout); false without comparing while locked.
    Q_INVOKABLE bool verifyPinCode(const QString& code);
    Q_INVOKABLE bool isPinCodeLocked() const;

    double unlockedUntil() const { return m_unlockedUntil; }
    void setUnlockedUntil(double value);
    QString aspectMode() const { return m_aspectMode; }
    void setAspectMode(const QString& value);
    const std::optional<std::int64_t>& maxVideoHeight() const { return m_maxVideoHeight; }
    void setMaxVideoHeight(const std::optional<std::int64_t>& value);
    double playbackSpeed() const { return m_playbackSpeed; }
    void setPlaybackSpeed(double value);
    const std::optional<QString>& preferredAudioLang() const { return m_preferredAudioLang; }
    void setPreferredAudioLang(const std::optional<QString>& value);
    QStringList recentSearches() const { return m_recentSearches; }
    void setRecentSearches(const QStringList& value);
    const std::optional<QString>& realDebridToken() const { return m_realDebridToken; }
    void setRealDebridToken(const std::optional<QString>& value);
    const std::optional<QString>& torBoxToken() const { return m_torBoxToken; }
    void setTorBoxToken(const std::optional<QString>& value);
    bool debridPromoSeen() const { return m_debridPromoSeen; }
    QString activeProfile() const { return m_activeProfile; }
    void setActiveProfile(const QString& value);
    bool iCloudSyncEnabled() const { return m_iCloudSyncEnabled; }
    void setICloudSyncEnabled(bool value);

    std::vector<DebridCredential> debridCredentials() const;

    std::optional<SubtitleChoice> rememberedSubtitleChoice(const QString& titleKey) const;
    bool isSubtitleOffPreferred(const QString& titleKey) const;
    void rememberSubtitleChoice(const QString& source, const std::optional<QString>& title, const QString& lang,
                                const QString& titleKey);
    void rememberSubtitleOff(const QString& titleKey);

    Q_INVOKABLE void addRecentSearch(const QString& query);
    Q_INVOKABLE void removeRecentSearch(const QString& query);

    // Add-ons.
    const std::vector<StreamAddon>& installedAddons() const { return m_installedAddons; }
    // Replaces the list and writes it; no time stamp, tombstone or cloud write.
    void setInstalledAddons(std::vector<StreamAddon> addons);
    void upsertAddon(StreamAddon addon);
    void setAddonEnabled(const QString& id, bool enabled);
    void removeAddon(const QString& id);
    std::vector<StreamAddon> enabledAddons(StreamAddon::Kind kind) const;
    bool hasStreamingAddon() const;
    bool hasDubbedAddon() const;
    void activateAddonSync(bool iCloud);
    const std::map<QString, std::int64_t>& removedAddons() const { return m_removedAddons; }
    bool addonCloudEnabled() const { return m_addonCloudEnabled; }

    // True once the tokens were read from the secret store (at once without one).
    bool secretsLoaded() const { return m_secretsLoaded; }
    // True while token writes to the secret store are still running.
    bool secretsWriting() const { return m_secretWriterRunning; }

Q_SIGNALS:
    void subtitleLangChanged();
    void subtitleDefaultOnChanged();
    void subtitleScaleChanged();
    void subtitleBoxOpacityChanged();
    void subtitleOutlineChanged();
    void subtitlePositionChanged();
    void pinCodeChanged();
    void unlockedUntilChanged();
    void aspectModeChanged();
    void maxVideoHeightChanged();
    void playbackSpeedChanged();
    void preferredAudioLangChanged();
    void recentSearchesChanged();
    void realDebridTokenChanged();
    void torBoxTokenChanged();
    void debridPromoSeenChanged();
    void activeProfileChanged();
    void iCloudSyncEnabledChanged();
    void installedAddonsChanged();
    void subtitleChoiceByTitleChanged();
    void secretsLoadedChanged();

private:
    using SubtitleMap = std::map<QString, std::map<QString, QString>>;

    // Keeps an unreadable stored value aside before its first overwrite.
    void beforeWrite(const QString& key);
    template <typename T>
    std::optional<T> readTyped(const QString& key, std::optional<T> value);
    // Assigns and tells observers when the value changed.
    template <typename T>
    void update(T& field, const T& value, void (PrefsStore::*notify)());
    // update(), then writes `stored` (the normalised copy) under `key`; an absent or empty
    // optional removes the key.
    template <typename T, typename Stored>
    void assign(T& field, const T& value, void (PrefsStore::*notify)(), const QString& key, const Stored& stored);
    template <typename T>
    void assign(T& field, const T& value, void (PrefsStore::*notify)(), const QString& key)
    {
        assign(field, value, notify, key, value);
    }
    void assignToken(std::optional<QString>& field, int& assignments, const std::optional<QString>& value,
                     void (PrefsStore::*notify)(), const char* key);
    void writeValue(const QString& key, bool value);
    void writeValue(const QString& key, double value);
    void writeValue(const QString& key, const QString& value);
    void writeValue(const QString& key, const QStringList& value);
    void writeValue(const QString& key, const std::optional<QString>& value);
    void writeValue(const QString& key, const std::optional<std::int64_t>& value);

    void writeInstalledAddons();
    void persistRemovedAddons();
    void persistSubtitleChoices();
    void pushAddonsCloud();
    void mergeAddonCloud();

    void loadSecrets();
    void storeSecret(const QString& key, const std::optional<QString>& value);
    void runSecretWriter();

    plat::Defaults& m_defaults;
    plat::CloudKeyValueStore& m_cloud;
    QPointer<plat::SecretStore> m_secrets;
    const plat::Clock& m_clock;
    QSet<QString> m_unreadableKeys;

    QString m_subtitleLang;
    bool m_subtitleDefaultOn = true;
    double m_subtitleScale = 1.0;
    double m_subtitleBoxOpacity = 0.42;
    bool m_subtitleOutline = false;
    QString m_subtitlePosition;
    std::optional<QString> m_pinCode;
    double m_unlockedUntil = 0;
    QString m_aspectMode;
    std::optional<std::int64_t> m_maxVideoHeight;
    double m_playbackSpeed = 1.0;
    std::optional<QString> m_preferredAudioLang;
    QStringList m_recentSearches;
    std::optional<QString> m_realDebridToken;
    std::optional<QString> m_torBoxToken;
    std::vector<StreamAddon> m_installedAddons;
    bool m_addonCloudEnabled = false;
    CloudChangeWatch m_addonCloudWatch;
    std::map<QString, std::int64_t> m_removedAddons;
    bool m_debridPromoSeen = false;
    QString m_activeProfile;
    bool m_iCloudSyncEnabled = true;
    SubtitleMap m_subtitleChoiceByTitle;

    // Secret-store bookkeeping: a token assigned before the stored one arrived wins.
    int m_realDebridAssignments = 0;
    int m_torBoxAssignments = 0;
    bool m_secretsLoaded = false;
    std::map<QString, std::optional<QString>> m_pendingSecrets;
    bool m_secretWriterRunning = false;

    CodeLockout m_codeLockout{m_clock};
};

} // namespace vezl
