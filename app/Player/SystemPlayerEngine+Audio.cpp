// The system player's audio renditions: the automatic choice by language once per item, the
// list for the audio panel, and the user's choice.
#include "app/Player/LanguageNames.h"
#include "app/Player/SystemPlayerEngine.h"
#include "platform/Media/PlayerItem.h"

namespace vezl {

namespace {
const QStringList kDefaultAudioOrder{QStringLiteral("ar"), QStringLiteral("ja"), QStringLiteral("en")};
}

QString SystemPlayerEngine::langCode(const plat::MediaStreamInfo& option)
{
    // GStreamer tags carry two- or three-letter codes; the language preferences are
    // two-letter, so "jpn" is read as "ja".
    return LanguageNames::baseLanguage(QString::fromStdString(option.languageCode)).toLower();
}

QString SystemPlayerEngine::audioLabel(const plat::MediaStreamInfo& option)
{
    const QString name = QString::fromStdString(option.title).trimmed();
    if (!name.isEmpty() && name.toLower() != u"unknown") return name;
    const QString code = langCode(option);
    if (code.isEmpty()) return QStringLiteral("Audio");
    return LanguageNames::englishName(code).value_or(code.toUpper());
}

void SystemPlayerEngine::tracksChanged(plat::PlayerItem* item)
{
    if (m_tornDown || !item || m_player->currentItem().get() != item) return;
    const auto options = item->audioOptions();
    if (options.empty()) return;
    m_audioGroup = options;
    autoPickAudio();
    refreshAudioOptions();
}

void SystemPlayerEngine::autoPickAudio()
{
    if (m_didAutoPickAudio || m_didUserPickAudio) return;
    m_didAutoPickAudio = true;
    const QStringList wanted = m_preferredAudioLang ? QStringList{*m_preferredAudioLang} : kDefaultAudioOrder;
    for (const QString& entry : wanted) {
        const QString prefix = entry.toLower();
        for (const auto& option : *m_audioGroup) {
            if (!langCode(option).startsWith(prefix)) continue;
            m_player->selectMediaOption(plat::MediaStreamInfo::Kind::audio, option.streamId);
            return;
        }
    }
}

void SystemPlayerEngine::refreshAudioOptions()
{
    std::vector<AudioTrackOption> list;
    int position = 0;
    for (const auto& option : *m_audioGroup)
        list.push_back(AudioTrackOption{position++, audioLabel(option), langCode(option), option.selected});
    setAudioOptions(std::move(list));
}

void SystemPlayerEngine::selectAudio(int id)
{
    if (!m_audioGroup) return;
    if (id < 0 || id >= int(m_audioGroup->size()) || !m_player->currentItem()) return;
    m_didUserPickAudio = true;
    m_player->selectMediaOption(plat::MediaStreamInfo::Kind::audio, (*m_audioGroup)[std::size_t(id)].streamId);
    // The pipeline confirms the choice with a new stream list; until then the choice shows.
    for (std::size_t i = 0; i < m_audioGroup->size(); ++i) (*m_audioGroup)[i].selected = int(i) == id;
    refreshAudioOptions();
}

} // namespace vezl
