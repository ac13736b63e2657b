#pragma once
// PrefsStore: the user's preferences on this machine (subtitle style, playback defaults, the
// application lock code, recent searches, the subtitle remembered per title, the debrid
// tokens, the active profile id, the cloud switch) and the installed add-ons with their cloud
// mirror. It is the one face the screens see; the add-on list (AddonList), the debrid tokens
// (DebridTokenStore) and the per-title subtitle memory (SubtitleMemory) are kept by stores of
// their own behind it.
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
#include "app/Data/Persistence/AddonList.h"
#include "app/Data/Persistence/CodeLockout.h"
#include "app/Data/Persistence/DebridTokenStore.h"
#include "app/Data/Persistence/SubtitleMemory.h"
#include "app/Data/Persistence/UnreadableKeys.h"
#include "app/Domain/DebridCredential.h"
#include "app/Domain/StreamAddon.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Storage/CloudKeyValueStore.h"
#include "platform/Storage/Defaults.h"
#include "platform/Storage/SecretStore.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vezl {

class PrefsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString subtitleLang READ subtitleLang WRITE setSubtitleLang NOTIFY subtitleLangChanged)
    Q_PROPERTY(bool subtitleDefaultOn READ subtitleDefaultOn WRITE setSubtitleDefaultOn NOTIFY subtitleDefaultOnChanged)
    Q_PROPERTY(double subtitleScale READ subtitleScale WRITE setSubtitleScale NOTIFY subtitleScaleChanged)
    Q_PROPERTY(
        double subtitleBoxOpacity READ subtitleBoxOpacity WRITE setSubtitleBoxOpacity NOTIFY subtitleBoxOpacityChanged)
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
    static constexpr const char* addonCloudKey = AddonList::cloudKey;
    static constexpr const char* realDebridKey = DebridTokenStore::realDebridKey;
    static constexpr const char* torBoxKey = DebridTokenStore::torBoxKey;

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
    const std::optional<QString>& realDebridToken() const { return m_tokens.realDebridToken(); }
    void setRealDebridToken(const std::optional<QString>& value) { m_tokens.setRealDebridToken(value); }
    const std::optional<QString>& torBoxToken() const { return m_tokens.torBoxToken(); }
    void setTorBoxToken(const std::optional<QString>& value) { m_tokens.setTorBoxToken(value); }
    bool debridPromoSeen() const { return m_debridPromoSeen; }
    QString activeProfile() const { return m_activeProfile; }
    void setActiveProfile(const QString& value);
    bool iCloudSyncEnabled() const { return m_iCloudSyncEnabled; }
    void setICloudSyncEnabled(bool value);

    std::vector<DebridCredential> debridCredentials() const { return m_tokens.credentials(); }

    std::optional<SubtitleChoice> rememberedSubtitleChoice(const QString& titleKey) const
    {
        return m_subtitleMemory.rememberedChoice(titleKey);
    }
    bool isSubtitleOffPreferred(const QString& titleKey) const { return m_subtitleMemory.isOffPreferred(titleKey); }
    void rememberSubtitleChoice(const QString& source, const std::optional<QString>& title, const QString& lang,
                                const QString& titleKey)
    {
        m_subtitleMemory.rememberChoice(source, title, lang, titleKey);
    }
    void rememberSubtitleOff(const QString& titleKey) { m_subtitleMemory.rememberOff(titleKey); }

    Q_INVOKABLE void addRecentSearch(const QString& query);
    Q_INVOKABLE void removeRecentSearch(const QString& query);

    // Add-ons (AddonList).
    const std::vector<StreamAddon>& installedAddons() const { return m_addons.installed(); }
    // Replaces the list and writes it; no time stamp, tombstone or cloud write.
    void setInstalledAddons(std::vector<StreamAddon> addons) { m_addons.setInstalled(std::move(addons)); }
    void upsertAddon(StreamAddon addon) { m_addons.upsert(std::move(addon)); }
    void setAddonEnabled(const QString& id, bool enabled) { m_addons.setEnabled(id, enabled); }
    void removeAddon(const QString& id) { m_addons.remove(id); }
    std::vector<StreamAddon> enabledAddons(StreamAddon::Kind kind) const { return m_addons.enabled(kind); }
    bool hasStreamingAddon() const { return m_addons.hasStreamingAddon(); }
    bool hasDubbedAddon() const { return m_addons.hasDubbedAddon(); }
    void activateAddonSync(bool iCloud) { m_addons.activateSync(iCloud); }
    const std::map<QString, std::int64_t>& removedAddons() const { return m_addons.removed(); }
    bool addonCloudEnabled() const { return m_addons.cloudEnabled(); }

    // True once the tokens were read from the secret store (at once without one).
    bool secretsLoaded() const { return m_tokens.loaded(); }
    // True while token writes to the secret store are still running.
    bool secretsWriting() const { return m_tokens.writing(); }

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
    template <typename T>
    std::optional<T> readTyped(const QString& key, std::optional<T> value)
    {
        return m_unreadable.read(key, value);
    }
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
    void writeValue(const QString& key, bool value);
    void writeValue(const QString& key, double value);
    void writeValue(const QString& key, const QString& value);
    void writeValue(const QString& key, const QStringList& value);
    void writeValue(const QString& key, const std::optional<QString>& value);
    void writeValue(const QString& key, const std::optional<std::int64_t>& value);

    plat::Defaults& m_defaults;
    const plat::Clock& m_clock;
    UnreadableKeys m_unreadable;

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
    bool m_debridPromoSeen = false;
    QString m_activeProfile;
    bool m_iCloudSyncEnabled = true;

    SubtitleMemory m_subtitleMemory;
    AddonList m_addons;
    DebridTokenStore m_tokens;

    CodeLockout m_codeLockout{m_clock};
};

} // namespace vezl
