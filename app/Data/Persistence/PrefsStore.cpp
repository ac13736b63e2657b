/*
 * Reads each preference once from the defaults through UnreadableKeys, with a fixed fallback, and
 * routes every setter through assign. Assign updates the field, emits only on change, lets
 * UnreadableKeys copy aside an unreadable stored value, then writes the possibly normalised copy.
 * The subtitle memory, add-on list and token store are built on the same defaults, and their
 * signals are re-emitted as this object's. The lock code is hashed on load and on assignment, and
 * is checked through a CodeLockout keyed by its defaults key. Recent searches are a
 * case-insensitively deduplicated list of at most ten, built on setRecentSearches.
 */
#include "app/Data/Persistence/PrefsStore.h"

#include "app/Data/Persistence/CodeHash.h"

#include <algorithm>

namespace vezl {

namespace {

// Strips only spaces and tabs from both ends, unlike QString::trimmed, which also removes newlines
// and other whitespace; "\t en " gives "en".
QString trimHorizontal(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// Keys of the standard defaults; renaming one leaves what is already stored under the old name
// unread.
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
const QString kDebridPromoSeen = QStringLiteral("debrid_promo_seen");
const QString kActiveProfile = QStringLiteral("active_profile");
const QString kICloudSyncEnabled = QStringLiteral("icloud_sync_enabled");

} // namespace

// Members initialise in declaration order, so m_clock is set before m_codeLockout takes it, and
// m_unreadable exists before any read below.
PrefsStore::PrefsStore(plat::Defaults& standard, plat::CloudKeyValueStore& cloud, plat::SecretStore* secrets,
                       const plat::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_defaults(standard)
    , m_clock(clock)
    , m_unreadable(standard)
    , m_subtitleMemory(standard)
    , m_addons(standard, cloud, clock)
    , m_tokens(standard, secrets)
{
    // Re-emitted so screens observe only this object; the token store's loadedChanged becomes
    // secretsLoadedChanged.
    connect(&m_subtitleMemory, &SubtitleMemory::changed, this, &PrefsStore::subtitleChoiceByTitleChanged);
    connect(&m_addons, &AddonList::changed, this, &PrefsStore::installedAddonsChanged);
    connect(&m_tokens, &DebridTokenStore::realDebridTokenChanged, this, &PrefsStore::realDebridTokenChanged);
    connect(&m_tokens, &DebridTokenStore::torBoxTokenChanged, this, &PrefsStore::torBoxTokenChanged);
    connect(&m_tokens, &DebridTokenStore::loadedChanged, this, &PrefsStore::secretsLoadedChanged);

    auto& d = m_defaults;
    // UnreadableKeys returns nothing for a missing or unreadable value, and value_or then supplies
    // the default, "ar" here.
    m_subtitleLang = readTyped(kSubtitleLang, d.string(kSubtitleLang)).value_or(QStringLiteral("ar"));
    m_subtitleDefaultOn = readTyped(kSubtitleDefaultOn, d.boolValue(kSubtitleDefaultOn)).value_or(true);
    m_subtitleScale = readTyped(kSubtitleScale, d.doubleValue(kSubtitleScale)).value_or(1.0);
    m_subtitleBoxOpacity = readTyped(kSubtitleBoxOpacity, d.doubleValue(kSubtitleBoxOpacity)).value_or(0.42);
    m_subtitleOutline = readTyped(kSubtitleOutline, d.boolValue(kSubtitleOutline)).value_or(false);
    m_subtitlePosition = readTyped(kSubtitlePosition, d.string(kSubtitlePosition)).value_or(QStringLiteral("bottom"));
    // No fallback: an absent or unreadable key means no lock code.
    m_pinCode = readTyped(kPinCode, d.string(kPinCode));
    // The hash is written back at once, so the clear code is replaced in the defaults during this
    // construction.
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
    // An empty stored language reads as none, in line with writeValue removing the key for an
    // empty value.
    if (m_preferredAudioLang && m_preferredAudioLang->isEmpty()) m_preferredAudioLang.reset();
    m_recentSearches = readTyped(kRecentSearches, d.stringList(kRecentSearches)).value_or(QStringList{});
    m_debridPromoSeen = readTyped(kDebridPromoSeen, d.boolValue(kDebridPromoSeen)).value_or(false);
    m_activeProfile = readTyped(kActiveProfile, d.string(kActiveProfile)).value_or(QStringLiteral("you"));
    m_iCloudSyncEnabled = readTyped(kICloudSyncEnabled, d.boolValue(kICloudSyncEnabled)).value_or(true);
}

// The signal fires after the field holds the new value, so handlers reading the getter see it.
template <typename T>
void PrefsStore::update(T& field, const T& value, void (PrefsStore::*notify)())
{
    const bool changed = field != value;
    field = value;
    if (changed) Q_EMIT(this->*notify)();
}

// Order matters: UnreadableKeys must copy an unreadable stored value aside before writeValue
// overwrites the key; the write happens even when update saw no change.
template <typename T, typename Stored>
void PrefsStore::assign(T& field, const T& value, void (PrefsStore::*notify)(), const QString& key,
                        const Stored& stored)
{
    update(field, value, notify);
    m_unreadable.beforeWrite(key);
    writeValue(key, stored);
}

// The overload is picked by the Stored type; value and stored differ only for the preferred audio
// language.
void PrefsStore::writeValue(const QString& key, bool value) { m_defaults.setBool(key, value); }
void PrefsStore::writeValue(const QString& key, double value) { m_defaults.setDouble(key, value); }
void PrefsStore::writeValue(const QString& key, const QString& value) { m_defaults.setString(key, value); }
void PrefsStore::writeValue(const QString& key, const QStringList& value) { m_defaults.setStringList(key, value); }

// An empty string is treated like none and removes the key, so it reads back as absent.
void PrefsStore::writeValue(const QString& key, const std::optional<QString>& value)
{
    if (value && !value->isEmpty())
        m_defaults.setString(key, *value);
    else
        m_defaults.remove(key);
}

void PrefsStore::writeValue(const QString& key, const std::optional<std::int64_t>& value)
{
    if (value)
        m_defaults.setInteger(key, *value);
    else
        m_defaults.remove(key);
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
    // A value that is already a hash is stored as is; none or "" passes through unhashed, and
    // writeValue then removes the key.
    if (value && !value->isEmpty() && !CodeHash::isHash(*value)) value = CodeHash::make(*value);
    assign(m_pinCode, value, &PrefsStore::pinCodeChanged, kPinCode);
}

bool PrefsStore::verifyPinCode(const QString& code)
{
    // Without a code, nothing is compared and no failure is counted.
    if (!hasPinCode()) return false;
    // attempt calls the lambda at most once, before it returns, so capturing by reference is
    // enough.
    return m_codeLockout.attempt(kPinCode, [&] { return CodeHash::verify(code, *m_pinCode); });
}

bool PrefsStore::isPinCodeLocked() const { return m_codeLockout.isLocked(kPinCode); }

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
    // Only the stored copy is normalised: " EN\t" is written as "en" while the field keeps " EN\t"
    // until the next construction reads "en"; an all-blank value normalises to "" and removes the
    // key.
    const std::optional<QString> normalised = value ? std::optional(trimHorizontal(*value).toLower()) : std::nullopt;
    assign(m_preferredAudioLang, value, &PrefsStore::preferredAudioLangChanged, kPreferredAudioLang, normalised);
}

void PrefsStore::setRecentSearches(const QStringList& value)
{
    assign(m_recentSearches, value, &PrefsStore::recentSearchesChanged, kRecentSearches);
}

void PrefsStore::setActiveProfile(const QString& value)
{
    assign(m_activeProfile, value, &PrefsStore::activeProfileChanged, kActiveProfile);
}

void PrefsStore::setICloudSyncEnabled(bool value)
{
    assign(m_iCloudSyncEnabled, value, &PrefsStore::iCloudSyncEnabledChanged, kICloudSyncEnabled);
}

// --- Recent searches -----------------------------------------------------------------------

void PrefsStore::addRecentSearch(const QString& query)
{
    // A blank query is ignored; the query goes first and earlier entries equal to it ignoring case
    // are dropped, so adding "Dune" to ["dune", "Alien"] gives ["Dune", "Alien"].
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
    // Matches the same way addRecentSearch does, so removing " DUNE " drops "dune";
    // setRecentSearches writes even when nothing matched.
    const QString trimmed = trimHorizontal(query);
    QStringList list;
    for (const auto& entry : m_recentSearches) {
        if (entry.compare(trimmed, Qt::CaseInsensitive) != 0) list.append(entry);
    }
    setRecentSearches(list);
}

} // namespace vezl
