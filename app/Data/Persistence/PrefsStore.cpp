#include "app/Data/Persistence/PrefsStore.h"

#include "app/Data/Persistence/CodeHash.h"
#include "app/Data/Persistence/ProfileSync.h"
#include "app/Domain/RecordJson.h"
#include "platform/Dispatch/Spawn.h"

#include <algorithm>

namespace vezl {

namespace {

// A value of the add-on mirror: an installed add-on, or a tombstone (no add-on).
struct AddonCloudRecord {
    std::optional<StreamAddon> addon;
    std::int64_t updatedAt = 0;
    bool operator==(const AddonCloudRecord&) const = default;
};

void to_json(nlohmann::json& json, const AddonCloudRecord& record)
{
    json = nlohmann::json::object();
    if (record.addon) json["addon"] = *record.addon;
    json["updatedAt"] = record.updatedAt;
}

void from_json(const nlohmann::json& json, AddonCloudRecord& record)
{
    AddonCloudRecord out;
    out.updatedAt = recordjson::reqInt64(json, "updatedAt");
    if (const auto* addon = recordjson::optional(json, "addon")) out.addon = addon->get<StreamAddon>();
    record = std::move(out);
}

using AddonMap = ProfileSync::Map<AddonCloudRecord>;

std::int64_t recordTime(const AddonCloudRecord& r) { return r.updatedAt; }

AddonMap addonLocalMap(const std::vector<StreamAddon>& installed, const std::map<QString, std::int64_t>& removed)
{
    AddonMap map;
    for (const auto& addon : installed) map.insert_or_assign(addon.id, AddonCloudRecord{addon, addon.updatedAt.value_or(0)});
    for (const auto& [id, time] : removed) map.try_emplace(id, AddonCloudRecord{std::nullopt, time});
    return map;
}

// A token as it is sent and kept: without surrounding whitespace; nothing when none is left.
std::optional<QString> trimmedToken(const std::optional<QString>& token)
{
    if (!token) return std::nullopt;
    QString trimmed = token->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

QString trimHorizontal(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

const QString kSubtitleLang = QStringLiteral("subtitle_lang");
const QString kSubtitleDefaultOn = QStringLiteral("subtitle_default_on");
const QString kSubtitleScale = QStringLiteral("subtitle_scale");
const QString kSubtitleBoxOpacity = QStringLiteral("subtitle_box_opacity");
const QString kSubtitleOutline = QStringLiteral("subtitle_outline");
const QString kSubtitlePosition = QStringLiteral("subtitle_position");
const QString kPinCode = QStringLiteral("pin_code");
const QString kUnlockedUntil = QStringLiteral("unlocked_until");
const QString kAspectMode = QStringLiteral("aspect_mode");
const QString kMaxVideoHeight = QStringLiteral("max_video_height");
const QString kPlaybackSpeed = QStringLiteral("playback_speed");
const QString kPreferredAudioLang = QStringLiteral("preferred_audio_lang");
const QString kRecentSearches = QStringLiteral("recent_searches");
const QString kInstalledAddons = QStringLiteral("installed_addons");
const QString kRemovedAddons = QStringLiteral("removed_addons");
const QString kDebridPromoSeen = QStringLiteral("debrid_promo_seen");
const QString kActiveProfile = QStringLiteral("active_profile");
const QString kICloudSyncEnabled = QStringLiteral("icloud_sync_enabled");
const QString kSubtitleChoiceByTitle = QStringLiteral("subtitle_choice_by_title");

} // namespace

template <typename T>
std::optional<T> PrefsStore::readTyped(const QString& key, std::optional<T> value)
{
    if (!value && m_defaults.contains(key)) m_unreadableKeys.insert(key);
    return value;
}

PrefsStore::PrefsStore(plat::Defaults& standard, plat::CloudKeyValueStore& cloud, plat::SecretStore* secrets,
                       const plat::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_defaults(standard)
    , m_cloud(cloud)
    , m_secrets(secrets)
    , m_clock(clock)
{
    auto& d = m_defaults;
    m_subtitleLang = readTyped(kSubtitleLang, d.string(kSubtitleLang)).value_or(QStringLiteral("ar"));
    m_subtitleDefaultOn = readTyped(kSubtitleDefaultOn, d.boolValue(kSubtitleDefaultOn)).value_or(true);
    m_subtitleScale = readTyped(kSubtitleScale, d.doubleValue(kSubtitleScale)).value_or(1.0);
    m_subtitleBoxOpacity = readTyped(kSubtitleBoxOpacity, d.doubleValue(kSubtitleBoxOpacity)).value_or(0.42);
    m_subtitleOutline = readTyped(kSubtitleOutline, d.boolValue(kSubtitleOutline)).value_or(false);
    m_subtitlePosition = readTyped(kSubtitlePosition, d.string(kSubtitlePosition)).value_or(QStringLiteral("bottom"));
    m_pinCode = readTyped(kPinCode, d.string(kPinCode));
    if (m_pinCode && !m_pinCode->isEmpty() && !CodeHash::isHash(*m_pinCode)) {
        // A code kept in the clear by an older version: from now on only its hash is stored.
        m_pinCode = CodeHash::make(*m_pinCode);
        d.setString(kPinCode, *m_pinCode);
    }
    m_unlockedUntil = readTyped(kUnlockedUntil, d.doubleValue(kUnlockedUntil)).value_or(0.0);
    m_aspectMode = readTyped(kAspectMode, d.string(kAspectMode)).value_or(QStringLiteral("fit"));
    m_maxVideoHeight = readTyped(kMaxVideoHeight, d.integer(kMaxVideoHeight));
    m_playbackSpeed = readTyped(kPlaybackSpeed, d.doubleValue(kPlaybackSpeed)).value_or(1.0);
    m_preferredAudioLang = readTyped(kPreferredAudioLang, d.string(kPreferredAudioLang));
    if (m_preferredAudioLang && m_preferredAudioLang->isEmpty()) m_preferredAudioLang.reset();
    m_recentSearches = readTyped(kRecentSearches, d.stringList(kRecentSearches)).value_or(QStringList{});
    m_debridPromoSeen = readTyped(kDebridPromoSeen, d.boolValue(kDebridPromoSeen)).value_or(false);
    m_activeProfile = readTyped(kActiveProfile, d.string(kActiveProfile)).value_or(QStringLiteral("you"));
    m_iCloudSyncEnabled = readTyped(kICloudSyncEnabled, d.boolValue(kICloudSyncEnabled)).value_or(true);

    if (const auto map = readTyped(kSubtitleChoiceByTitle, d.dictionary(kSubtitleChoiceByTitle))) {
        SubtitleMap choices;
        bool wellFormed = true;
        for (auto it = map->begin(); it != map->end() && wellFormed; ++it) {
            if (it.value().typeId() != QMetaType::QVariantMap) {
                wellFormed = false;
                break;
            }
            const QVariantMap inner = it.value().toMap();
            auto& entry = choices[it.key()];
            for (auto in = inner.begin(); in != inner.end(); ++in) {
                if (in.value().typeId() != QMetaType::QString) {
                    wellFormed = false;
                    break;
                }
                entry[in.key()] = in.value().toString();
            }
        }
        if (wellFormed) m_subtitleChoiceByTitle = std::move(choices);
        else m_unreadableKeys.insert(kSubtitleChoiceByTitle);
    }

    if (const auto bytes = readTyped(kInstalledAddons, d.data(kInstalledAddons))) {
        try {
            const auto json = nlohmann::json::parse(bytes->constBegin(), bytes->constEnd());
            if (!json.is_array()) throw nlohmann::json::type_error::create(302, "an array was expected", &json);
            m_installedAddons = json.get<std::vector<StreamAddon>>();
        } catch (const nlohmann::json::exception&) {
            m_unreadableKeys.insert(kInstalledAddons);
        }
    }
    if (const auto bytes = readTyped(kRemovedAddons, d.data(kRemovedAddons))) {
        if (auto removed = ProfileSync::decodeTimes(*bytes)) m_removedAddons = std::move(*removed);
        else m_unreadableKeys.insert(kRemovedAddons);
    }

    loadSecrets();
}

void PrefsStore::beforeWrite(const QString& key)
{
    if (m_unreadableKeys.remove(key)) m_defaults.keepAside(key);
}

template <typename T>
void PrefsStore::update(T& field, const T& value, void (PrefsStore::*notify)())
{
    const bool changed = field != value;
    field = value;
    if (changed) Q_EMIT(this->*notify)();
}

template <typename T, typename Stored>
void PrefsStore::assign(T& field, const T& value, void (PrefsStore::*notify)(), const QString& key, const Stored& stored)
{
    update(field, value, notify);
    beforeWrite(key);
    writeValue(key, stored);
}

void PrefsStore::writeValue(const QString& key, bool value) { m_defaults.setBool(key, value); }
void PrefsStore::writeValue(const QString& key, double value) { m_defaults.setDouble(key, value); }
void PrefsStore::writeValue(const QString& key, const QString& value) { m_defaults.setString(key, value); }
void PrefsStore::writeValue(const QString& key, const QStringList& value) { m_defaults.setStringList(key, value); }

void PrefsStore::writeValue(const QString& key, const std::optional<QString>& value)
{
    if (value && !value->isEmpty()) m_defaults.setString(key, *value);
    else m_defaults.remove(key);
}

void PrefsStore::writeValue(const QString& key, const std::optional<std::int64_t>& value)
{
    if (value) m_defaults.setInteger(key, *value);
    else m_defaults.remove(key);
}

void PrefsStore::setSubtitleLang(const QString& value)
{
    assign(m_subtitleLang, value, &PrefsStore::subtitleLangChanged, kSubtitleLang);
}

void PrefsStore::setSubtitleDefaultOn(bool value)
{
    assign(m_subtitleDefaultOn, value, &PrefsStore::subtitleDefaultOnChanged, kSubtitleDefaultOn);
}

void PrefsStore::setSubtitleScale(double value)
{
    assign(m_subtitleScale, value, &PrefsStore::subtitleScaleChanged, kSubtitleScale);
}

void PrefsStore::setSubtitleBoxOpacity(double value)
{
    assign(m_subtitleBoxOpacity, value, &PrefsStore::subtitleBoxOpacityChanged, kSubtitleBoxOpacity);
}

void PrefsStore::setSubtitleOutline(bool value)
{
    assign(m_subtitleOutline, value, &PrefsStore::subtitleOutlineChanged, kSubtitleOutline);
}

void PrefsStore::setSubtitlePosition(const QString& value)
{
    assign(m_subtitlePosition, value, &PrefsStore::subtitlePositionChanged, kSubtitlePosition);
}

void PrefsStore::setPinCode(const std::optional<QString>& code)
{
    std::optional<QString> value = code;
    if (value && !value->isEmpty() && !CodeHash::isHash(*value)) value = CodeHash::make(*value);
    assign(m_pinCode, value, &PrefsStore::pinCodeChanged, kPinCode);
}

bool PrefsStore::verifyPinCode(const QString& code)
{
    if (!hasPinCode()) return false;
    return m_codeLockout.attempt(kPinCode, [&] { return CodeHash::verify(code, *m_pinCode); });
}

bool PrefsStore::isPinCodeLocked() const
{
    return m_codeLockout.isLocked(kPinCode);
}

void PrefsStore::setUnlockedUntil(double value)
{
    assign(m_unlockedUntil, value, &PrefsStore::unlockedUntilChanged, kUnlockedUntil);
}

void PrefsStore::setAspectMode(const QString& value)
{
    assign(m_aspectMode, value, &PrefsStore::aspectModeChanged, kAspectMode);
}

void PrefsStore::setMaxVideoHeight(const std::optional<std::int64_t>& value)
{
    assign(m_maxVideoHeight, value, &PrefsStore::maxVideoHeightChanged, kMaxVideoHeight);
}

void PrefsStore::setPlaybackSpeed(double value)
{
    assign(m_playbackSpeed, value, &PrefsStore::playbackSpeedChanged, kPlaybackSpeed);
}

void PrefsStore::setPreferredAudioLang(const std::optional<QString>& value)
{
    const std::optional<QString> normalised = value ? std::optional(trimHorizontal(*value).toLower()) : std::nullopt;
    assign(m_preferredAudioLang, value, &PrefsStore::preferredAudioLangChanged, kPreferredAudioLang, normalised);
}

void PrefsStore::setRecentSearches(const QStringList& value)
{
    assign(m_recentSearches, value, &PrefsStore::recentSearchesChanged, kRecentSearches);
}

void PrefsStore::assignToken(std::optional<QString>& field, int& assignments, const std::optional<QString>& value,
                             void (PrefsStore::*notify)(), const char* key)
{
    ++assignments;
    update(field, value, notify);
    storeSecret(QString::fromLatin1(key), trimmedToken(value));
}

void PrefsStore::setRealDebridToken(const std::optional<QString>& value)
{
    assignToken(m_realDebridToken, m_realDebridAssignments, value, &PrefsStore::realDebridTokenChanged, realDebridKey);
}

void PrefsStore::setTorBoxToken(const std::optional<QString>& value)
{
    assignToken(m_torBoxToken, m_torBoxAssignments, value, &PrefsStore::torBoxTokenChanged, torBoxKey);
}

void PrefsStore::setActiveProfile(const QString& value)
{
    assign(m_activeProfile, value, &PrefsStore::activeProfileChanged, kActiveProfile);
}

void PrefsStore::setICloudSyncEnabled(bool value)
{
    assign(m_iCloudSyncEnabled, value, &PrefsStore::iCloudSyncEnabledChanged, kICloudSyncEnabled);
}

std::vector<DebridCredential> PrefsStore::debridCredentials() const
{
    std::vector<DebridCredential> list;
    if (const auto token = trimmedToken(m_realDebridToken)) list.push_back({DebridProvider::realDebrid, *token});
    if (const auto token = trimmedToken(m_torBoxToken)) list.push_back({DebridProvider::torBox, *token});
    return list;
}

// --- Secrets -------------------------------------------------------------------------------

void PrefsStore::loadSecrets()
{
    // Tokens an older version kept in the clear move to the secret store; the clear copy is
    // removed once the secret store holds them.
    const QString keys[] = {QString::fromLatin1(realDebridKey), QString::fromLatin1(torBoxKey)};
    QStringList toRead;
    for (const auto& key : keys) {
        auto& token = key == keys[0] ? m_realDebridToken : m_torBoxToken;
        const auto legacy = m_defaults.string(key);
        if (legacy && !legacy->isEmpty()) {
            token = *legacy;
            if (m_secrets) storeSecret(key, trimmedToken(legacy));
        } else {
            if (legacy && m_secrets) m_defaults.remove(key);
            toRead.append(key);
        }
    }
    if (!m_secrets || toRead.isEmpty()) {
        m_secretsLoaded = true;
        return;
    }
    const int realBefore = m_realDebridAssignments;
    const int torBefore = m_torBoxAssignments;
    plat::spawn([self = QPointer<PrefsStore>(this), secrets = m_secrets, toRead, realBefore, torBefore]() -> QCoro::Task<> {
        for (const auto& key : toRead) {
            if (!self || !secrets) co_return;
            const std::optional<QByteArray> stored = co_await secrets->read(key);
            if (!self) co_return;
            if (!stored || stored->isEmpty()) continue;
            const QString token = QString::fromUtf8(*stored);
            if (key == QLatin1String(realDebridKey) && self->m_realDebridAssignments == realBefore) {
                self->update(self->m_realDebridToken, std::optional(token), &PrefsStore::realDebridTokenChanged);
            } else if (key == QLatin1String(torBoxKey) && self->m_torBoxAssignments == torBefore) {
                self->update(self->m_torBoxToken, std::optional(token), &PrefsStore::torBoxTokenChanged);
            }
        }
        if (!self) co_return;
        self->m_secretsLoaded = true;
        Q_EMIT self->secretsLoadedChanged();
    });
}

void PrefsStore::storeSecret(const QString& key, const std::optional<QString>& value)
{
    if (!m_secrets) return;
    m_pendingSecrets[key] = value;
    if (!m_secretWriterRunning) runSecretWriter();
}

void PrefsStore::runSecretWriter()
{
    m_secretWriterRunning = true;
    plat::spawn([self = QPointer<PrefsStore>(this)]() -> QCoro::Task<> {
        while (self && !self->m_pendingSecrets.empty() && self->m_secrets) {
            const auto first = self->m_pendingSecrets.begin();
            const QString key = first->first;
            const std::optional<QString> value = first->second;
            self->m_pendingSecrets.erase(first);
            QPointer<plat::SecretStore> secrets = self->m_secrets;
            bool stored = false;
            if (value) stored = co_await secrets->write(key, value->toUtf8());
            else stored = co_await secrets->remove(key);
            if (!self) co_return;
            // No clear copy stays behind once the secret store holds the token.
            if (stored) self->m_defaults.remove(key);
        }
        if (self) self->m_secretWriterRunning = false;
    });
}

// --- Subtitle memory and recent searches ---------------------------------------------------

std::optional<SubtitleChoice> PrefsStore::rememberedSubtitleChoice(const QString& titleKey) const
{
    if (titleKey.isEmpty()) return std::nullopt;
    const auto it = m_subtitleChoiceByTitle.find(titleKey);
    if (it == m_subtitleChoiceByTitle.end()) return std::nullopt;
    const auto& entry = it->second;
    if (entry.count(QStringLiteral("off"))) return std::nullopt;
    const auto source = entry.find(QStringLiteral("source"));
    if (source == entry.end()) return std::nullopt;
    SubtitleChoice choice{source->second, std::nullopt, QStringLiteral("ar")};
    if (const auto title = entry.find(QStringLiteral("title")); title != entry.end()) choice.title = title->second;
    if (const auto lang = entry.find(QStringLiteral("lang")); lang != entry.end()) choice.lang = lang->second;
    return choice;
}

bool PrefsStore::isSubtitleOffPreferred(const QString& titleKey) const
{
    if (titleKey.isEmpty()) return false;
    const auto it = m_subtitleChoiceByTitle.find(titleKey);
    if (it == m_subtitleChoiceByTitle.end()) return false;
    const auto off = it->second.find(QStringLiteral("off"));
    return off != it->second.end() && off->second == u"1";
}

void PrefsStore::rememberSubtitleChoice(const QString& source, const std::optional<QString>& title, const QString& lang,
                                        const QString& titleKey)
{
    if (titleKey.isEmpty()) return;
    std::map<QString, QString> entry{{QStringLiteral("source"), source}, {QStringLiteral("lang"), lang}};
    if (title && !title->isEmpty()) entry[QStringLiteral("title")] = *title;
    m_subtitleChoiceByTitle[titleKey] = std::move(entry);
    Q_EMIT subtitleChoiceByTitleChanged();
    persistSubtitleChoices();
}

void PrefsStore::rememberSubtitleOff(const QString& titleKey)
{
    if (titleKey.isEmpty()) return;
    m_subtitleChoiceByTitle[titleKey] = {{QStringLiteral("off"), QStringLiteral("1")}};
    Q_EMIT subtitleChoiceByTitleChanged();
    persistSubtitleChoices();
}

void PrefsStore::persistSubtitleChoices()
{
    QVariantMap map;
    for (const auto& [key, entry] : m_subtitleChoiceByTitle) {
        QVariantMap inner;
        for (const auto& [k, v] : entry) inner.insert(k, v);
        map.insert(key, inner);
    }
    beforeWrite(kSubtitleChoiceByTitle);
    m_defaults.setDictionary(kSubtitleChoiceByTitle, map);
}

void PrefsStore::addRecentSearch(const QString& query)
{
    const QString trimmed = trimHorizontal(query);
    if (trimmed.isEmpty()) return;
    QStringList list;
    list.append(trimmed);
    for (const auto& entry : m_recentSearches) {
        if (entry.compare(trimmed, Qt::CaseInsensitive) != 0) list.append(entry);
    }
    while (list.size() > 10) list.removeLast();
    setRecentSearches(list);
}

void PrefsStore::removeRecentSearch(const QString& query)
{
    const QString trimmed = trimHorizontal(query);
    QStringList list;
    for (const auto& entry : m_recentSearches) {
        if (entry.compare(trimmed, Qt::CaseInsensitive) != 0) list.append(entry);
    }
    setRecentSearches(list);
}

// --- Add-ons -------------------------------------------------------------------------------

void PrefsStore::writeInstalledAddons()
{
    try {
        const QByteArray bytes = ProfileSync::jsonBytes(nlohmann::json(m_installedAddons));
        beforeWrite(kInstalledAddons);
        m_defaults.setData(kInstalledAddons, bytes);
    } catch (const nlohmann::json::exception&) {
    }
}

void PrefsStore::persistRemovedAddons()
{
    try {
        const QByteArray bytes = ProfileSync::encode(m_removedAddons);
        beforeWrite(kRemovedAddons);
        m_defaults.setData(kRemovedAddons, bytes);
    } catch (const nlohmann::json::exception&) {
    }
}

void PrefsStore::setInstalledAddons(std::vector<StreamAddon> addons)
{
    const bool changed = addons != m_installedAddons;
    m_installedAddons = std::move(addons);
    if (changed) Q_EMIT installedAddonsChanged();
    writeInstalledAddons();
}

void PrefsStore::pushAddonsCloud()
{
    if (!m_addonCloudEnabled) return;
    ProfileSync::writeCloud(m_cloud, addonLocalMap(m_installedAddons, m_removedAddons),
                            QString::fromLatin1(addonCloudKey), recordTime);
}

void PrefsStore::upsertAddon(StreamAddon addon)
{
    addon.updatedAt = plat::epochMs(m_clock);
    auto next = m_installedAddons;
    const auto it = std::find_if(next.begin(), next.end(), [&](const auto& a) { return a.id == addon.id; });
    if (it != next.end()) *it = addon;
    else next.push_back(addon);
    setInstalledAddons(std::move(next));
    if (m_removedAddons.erase(addon.id) > 0) persistRemovedAddons();
    pushAddonsCloud();
}

void PrefsStore::setAddonEnabled(const QString& id, bool enabled)
{
    auto next = m_installedAddons;
    const auto it = std::find_if(next.begin(), next.end(), [&](const auto& a) { return a.id == id; });
    if (it == next.end()) return;
    it->enabled = enabled;
    it->updatedAt = plat::epochMs(m_clock);
    setInstalledAddons(std::move(next));
    pushAddonsCloud();
}

void PrefsStore::removeAddon(const QString& id)
{
    auto next = m_installedAddons;
    next.erase(std::remove_if(next.begin(), next.end(), [&](const auto& a) { return a.id == id; }), next.end());
    setInstalledAddons(std::move(next));
    m_removedAddons[id] = plat::epochMs(m_clock);
    persistRemovedAddons();
    pushAddonsCloud();
}

std::vector<StreamAddon> PrefsStore::enabledAddons(StreamAddon::Kind kind) const
{
    std::vector<StreamAddon> list;
    for (const auto& addon : m_installedAddons) {
        if (addon.enabled && addon.kind == kind) list.push_back(addon);
    }
    return list;
}

bool PrefsStore::hasStreamingAddon() const
{
    return std::any_of(m_installedAddons.begin(), m_installedAddons.end(),
                       [](const auto& a) { return a.enabled && a.kind == StreamAddon::Kind::stremio; });
}

bool PrefsStore::hasDubbedAddon() const
{
    return std::any_of(m_installedAddons.begin(), m_installedAddons.end(), [](const auto& a) {
        return a.enabled && a.kind == StreamAddon::Kind::stremio && a.idPrefixes &&
               a.idPrefixes->contains(QStringLiteral("atoons"), Qt::CaseSensitive);
    });
}

void PrefsStore::activateAddonSync(bool iCloud)
{
    if (iCloud) {
        m_addonCloudEnabled = true;
        mergeAddonCloud();
        pushAddonsCloud();
        m_addonCloudWatch.start(m_cloud, this, [this] { mergeAddonCloud(); });
        return;
    }
    m_addonCloudEnabled = false;
    m_addonCloudWatch.stop();
}

void PrefsStore::mergeAddonCloud()
{
    if (!m_addonCloudEnabled) return;
    const auto cloud = ProfileSync::loadCloud<AddonCloudRecord>(m_cloud, QString::fromLatin1(addonCloudKey));
    if (!cloud) return;
    const AddonMap merged = ProfileSync::merge(addonLocalMap(m_installedAddons, m_removedAddons), *cloud, recordTime);

    std::vector<StreamAddon> kept;
    QSet<QString> before;
    for (const auto& addon : m_installedAddons) {
        before.insert(addon.id);
        const auto it = merged.find(addon.id);
        if (it != merged.end() && it->second.addon) kept.push_back(*it->second.addon);
    }
    std::vector<StreamAddon> arrivals;
    for (const auto& [id, record] : merged) {
        if (record.addon && !before.contains(id)) arrivals.push_back(*record.addon);
    }
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const StreamAddon& a, const StreamAddon& b) {
        return a.updatedAt.value_or(0) < b.updatedAt.value_or(0);
    });
    kept.insert(kept.end(), arrivals.begin(), arrivals.end());
    if (kept != m_installedAddons) setInstalledAddons(std::move(kept));

    std::map<QString, std::int64_t> tombstones;
    for (const auto& [id, record] : merged) {
        if (!record.addon) tombstones[id] = record.updatedAt;
    }
    m_removedAddons = std::move(tombstones);
    persistRemovedAddons();
}

} // namespace vezl
