/*
 * Maps the store's playback preferences onto the indexes, labels and sentinel values the card
 * binds to. setEnv relays four store signals to the model's own through rewatchPrefs, and every
 * getter reads the store live with no cached copy. Speeds and qualities are fixed tables: the
 * choose methods take an index into them and ignore out-of-range ones, while the index getters
 * give -1 for a stored value the table lacks.
 */
#include "app/Screens/Settings/PlaybackSettingsModel.h"

#include "app/Screens/Settings/PrefsWatch.h"
#include "app/Screens/Settings/SettingsText.h"
#include "app/Screens/Settings/SubtitleSettingsModel.h"

namespace vezl {

// Built once on first use; the noCap entry comes first, so index 0 means no cap.
const std::array<std::pair<int, const char*>, 4>& PlaybackSettingsModel::qualities()
{
    static const std::array<std::pair<int, const char*>, 4> table{{
        {noCap, "تلقائي"},
        {2160, "4K"},
        {1080, "1080p"},
        {720, "720p"},
    }};
    return table;
}

PlaybackSettingsModel::PlaybackSettingsModel(QObject* parent)
    : QObject(parent)
    , m_audioOptions({{QString::fromLatin1(autoLanguage), QStringLiteral("تلقائي")},
                      {QStringLiteral("ar"), QStringLiteral("عربي")},
                      {QStringLiteral("ja"), QStringLiteral("ياباني")},
                      {QStringLiteral("en"), QStringLiteral("إنجليزي")}})
    , m_aspectOptions({{QStringLiteral("fit"), QStringLiteral("احتواء")}, {QStringLiteral("zoom"), QStringLiteral("تكبير")}})
{
}

void PlaybackSettingsModel::setEnv(AppEnvironment* env)
{
    if (m_env == env) return;
    m_env = env;
    // Also emits envChanged and all four change signals, even when the new environment is null.
    rewatchPrefs(this, m_watch, prefs(),
                 {
                     {&PrefsStore::preferredAudioLangChanged, &PlaybackSettingsModel::audioLanguageChanged},
                     {&PrefsStore::playbackSpeedChanged, &PlaybackSettingsModel::speedChanged},
                     {&PrefsStore::maxVideoHeightChanged, &PlaybackSettingsModel::qualityChanged},
                     {&PrefsStore::aspectModeChanged, &PlaybackSettingsModel::aspectChanged},
                 });
}

QString PlaybackSettingsModel::audioLanguage() const
{
    const PrefsStore* p = prefs();
    // A missing environment and a missing stored language both read as "auto".
    return p && p->preferredAudioLang() ? *p->preferredAudioLang() : QString::fromLatin1(autoLanguage);
}

void PlaybackSettingsModel::setAudioLanguage(const QString& value)
{
    PrefsStore* p = prefs();
    if (!p) return;
    // "auto" removes the stored value instead of storing the word.
    if (value == QLatin1String(autoLanguage)) {
        p->setPreferredAudioLang(std::nullopt);
    } else {
        p->setPreferredAudioLang(value);
    }
}

int PlaybackSettingsModel::speedIndex() const
{
    const PrefsStore* p = prefs();
    if (!p) return -1;
    for (std::size_t i = 0; i < speeds.size(); ++i) {
        // Exact comparison against the same constants chooseSpeed writes: a stored 1.25 gives
        // index 3, a stored 1.3 gives -1.
        if (speeds[i] == p->playbackSpeed()) return int(i);
    }
    return -1;
}

void PlaybackSettingsModel::chooseSpeed(int index)
{
    PrefsStore* p = prefs();
    // With 7 speeds, only indexes 0 to 6 are taken.
    if (!p || index < 0 || index >= int(speeds.size())) return;
    p->setPlaybackSpeed(speeds[std::size_t(index)]);
}

int PlaybackSettingsModel::quality() const
{
    const PrefsStore* p = prefs();
    return p && p->maxVideoHeight() ? int(*p->maxVideoHeight()) : noCap;
}

void PlaybackSettingsModel::setQuality(int height)
{
    PrefsStore* p = prefs();
    if (!p) return;
    // 0 removes the cap; any other height is stored as given.
    p->setMaxVideoHeight(height == noCap ? std::nullopt : std::optional<std::int64_t>(height));
}

int PlaybackSettingsModel::qualityIndex() const
{
    const PrefsStore* p = prefs();
    if (!p) return -1;
    // A stored height outside the int range matches no entry rather than a truncated one.
    const std::int64_t stored = p->maxVideoHeight().value_or(noCap);
    // The int entry is widened to the stored int64, e.g. a stored 1080 gives index 2 and no stored
    // cap gives index 0.
    for (std::size_t i = 0; i < qualities().size(); ++i) {
        if (qualities()[i].first == stored) return int(i);
    }
    return -1;
}

void PlaybackSettingsModel::chooseQuality(int index)
{
    if (index < 0 || index >= int(qualities().size())) return;
    setQuality(qualities()[std::size_t(index)].first);
}

// Without an environment this is empty, which matches neither aspect choice.
QString PlaybackSettingsModel::aspect() const { return prefs() ? prefs()->aspectMode() : QString(); }

void PlaybackSettingsModel::setAspect(const QString& value)
{
    if (PrefsStore* p = prefs()) p->setAspectMode(value);
}

QStringList PlaybackSettingsModel::speedLabels()
{
    QStringList labels;
    // Labels follow the speeds table, so label i goes with chooseSpeed(i).
    for (double speed : speeds) labels.append(SettingsText::speedLabel(speed));
    return labels;
}

QStringList PlaybackSettingsModel::qualityLabels()
{
    QStringList labels;
    for (const auto& entry : qualities()) labels.append(QString::fromUtf8(entry.second));
    return labels;
}

} // namespace vezl
