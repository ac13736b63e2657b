// The own engine's audio and embedded subtitle tracks: the audio options, the rescue from an
// audio track the engine cannot decode, the embedded subtitle list and cues, and the subtitle
// clock.
#include "app/Player/BrisenPlayerEngine.h"
#include "app/Player/LanguageNames.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vezl {

namespace {

const QString kJoiner = QStringLiteral(" · ");

bool isUnknownCodec(const brisen::TrackInfo& track)
{
    return QString::fromStdString(track.codec).toLower() == u"unknown";
}

std::optional<QString> languageName(const brisen::TrackInfo& track)
{
    if (!track.language || track.language->empty()) return std::nullopt;
    const QString code = QString::fromStdString(*track.language);
    return LanguageNames::englishName(code).value_or(code.toUpper());
}

// Seconds to whole milliseconds, truncated toward zero; 0 for a time that is not finite.
std::int64_t toMs(double seconds)
{
    const double ms = std::trunc(seconds * 1000);
    if (!std::isfinite(ms)) return 0;
    return std::int64_t(std::clamp(ms, double(std::numeric_limits<std::int64_t>::min() / 2),
                                   double(std::numeric_limits<std::int64_t>::max() / 2)));
}

QString trackLabel(const brisen::TrackInfo& track, bool withChannels, const QString& fallback)
{
    QStringList parts;
    if (auto name = languageName(track))
        parts << *name;
    else if (!track.name.empty())
        parts << QString::fromStdString(track.name);
    if (withChannels) {
        if (track.isAtmos)
            parts << QStringLiteral("Atmos");
        else if (track.channels == 2)
            parts << QStringLiteral("Stereo");
        else if (track.channels == 6)
            parts << QStringLiteral("5.1");
        else if (track.channels == 8)
            parts << QStringLiteral("7.1");
    }
    if (!track.codec.empty()) parts << QString::fromStdString(track.codec).toUpper();
    if (parts.isEmpty()) return fallback + QString::number(track.id);
    return parts.join(kJoiner);
}

} // namespace

QString BrisenPlayerEngine::audioLabel(const brisen::TrackInfo& track)
{
    return trackLabel(track, true, QStringLiteral("Audio "));
}

QString BrisenPlayerEngine::subtitleLabel(const brisen::TrackInfo& track)
{
    return trackLabel(track, false, QStringLiteral("Subtitle "));
}

QStringList BrisenPlayerEngine::audioLanguagePrefs(const std::optional<QString>& text)
{
    QStringList prefs;
    for (const QString& piece : text.value_or(QString()).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString trimmed = piece;
        while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t')) trimmed.remove(0, 1);
        while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t')) trimmed.chop(1);
        if (!trimmed.isEmpty()) prefs << trimmed.toLower();
    }
    if (prefs.isEmpty()) return {QStringLiteral("ar"), QStringLiteral("ja"), QStringLiteral("en")};
    return prefs;
}

std::optional<brisen::TrackInfo> BrisenPlayerEngine::bestDecodableTrack(const std::vector<brisen::TrackInfo>& tracks)
{
    std::optional<brisen::TrackInfo> best;
    for (const auto& track : tracks) {
        if (isUnknownCodec(track)) continue;
        if (track.isDefault) return track;
        if (!best || track.channels > best->channels) best = track;
    }
    return best;
}

void BrisenPlayerEngine::rebuildAudioOptions()
{
    const auto active = m_engine->activeAudioTrackIndex().value();
    std::vector<AudioTrackOption> options;
    for (const auto& track : m_engine->audioTracks().value()) {
        std::optional<QString> language;
        if (track.language) language = QString::fromStdString(*track.language);
        options.push_back(AudioTrackOption{track.id, audioLabel(track), language, active == track.id});
    }
    setAudioOptions(std::move(options));
}

void BrisenPlayerEngine::rescueUndecodableAudioIfNeeded()
{
    const auto tracks = m_engine->audioTracks().value();
    if (m_didRescueAudio || tracks.empty()) return;
    const auto active = m_engine->activeAudioTrackIndex().value();
    if (!active) return;
    const auto current = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.id == *active; });
    if (current == tracks.end()) return;
    m_didRescueAudio = true;
    if (!isUnknownCodec(*current)) return;
    std::optional<brisen::TrackInfo> chosen;
    for (const QString& pref : audioLanguagePrefs(m_preferredAudioLang)) {
        for (const auto& track : tracks) {
            if (isUnknownCodec(track)) continue;
            if (!QString::fromStdString(track.language.value_or(std::string())).toLower().startsWith(pref)) continue;
            chosen = track;
            break;
        }
        if (chosen) break;
    }
    if (!chosen) chosen = bestDecodableTrack(tracks);
    if (chosen && chosen->id != *active) m_engine->selectAudioTrack(chosen->id);
}

void BrisenPlayerEngine::selectAudio(int id)
{
    m_didRescueAudio = true;
    m_engine->selectAudioTrack(id);
}

void BrisenPlayerEngine::rebuildEmbeddedSubtitleOptions()
{
    const auto active = m_engine->activeSubtitleTrackIndex().value();
    std::vector<EmbeddedSubtitleOption> options;
    for (const auto& track : m_engine->subtitleTracks().value()) {
        const QString codec = QString::fromStdString(track.codec).toLower();
        EmbeddedSubtitleOption option;
        option.id = track.id;
        option.label = subtitleLabel(track);
        if (track.language) option.languageCode = QString::fromStdString(*track.language);
        option.isBitmap =
            codec.contains(u"pgs") || codec.contains(u"dvb") || codec.contains(u"dvd") || codec.contains(u"xsub");
        option.isForced = track.isForced;
        option.isSdh = track.isHearingImpaired;
        option.isSelected = active == track.id;
        options.push_back(std::move(option));
    }
    if (options == m_embeddedSubtitleOptions) return;
    m_embeddedSubtitleOptions = std::move(options);
    std::vector<EmbeddedTrackRow> rows;
    for (const auto& o : m_embeddedSubtitleOptions)
        rows.push_back(
            {o.id, o.label, o.languageCode.value_or(QString()), o.isBitmap, o.isForced, o.isSdh, o.isSelected});
    m_embeddedSubtitleRows->setRows(std::move(rows));
    Q_EMIT embeddedSubtitleOptionsChanged();
}

void BrisenPlayerEngine::convertCues(const std::vector<brisen::SubtitleCue>& cues)
{
    QList<SubtitleCue> texts;
    std::vector<BitmapSubtitleCue> pictures;
    for (const auto& cue : cues) {
        const std::int64_t start = toMs(cue.startTime), end = toMs(cue.endTime);
        if (const auto* text = std::get_if<std::string>(&cue.body))
            texts.append(SubtitleCue{start, end, QString::fromStdString(*text)});
        else if (const auto* image = std::get_if<brisen::SubtitleImage>(&cue.body))
            pictures.push_back(BitmapSubtitleCue{int(cue.id), start, end, image->image, image->position});
    }
    std::stable_sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.startMs < b.startMs; });
    if (texts != m_embeddedTextCues) {
        m_embeddedTextCues = std::move(texts);
        Q_EMIT embeddedTextCuesChanged();
    }
    // Pictures compare by id and times only.
    const bool samePictures = std::equal(
        pictures.begin(), pictures.end(), m_embeddedBitmapCues.begin(), m_embeddedBitmapCues.end(),
        [](const auto& a, const auto& b) { return a.id == b.id && a.startMs == b.startMs && a.endMs == b.endMs; });
    if (samePictures) return;
    m_embeddedBitmapCues = std::move(pictures);
    Q_EMIT embeddedBitmapCuesChanged();
}

void BrisenPlayerEngine::updateSubtitleClock()
{
    const auto target = m_engine->seekTarget().value();
    const double time = m_engine->isSeeking().value() && target ? *target : m_engine->clock().currentTime.value();
    setSubtitlePositionMs(toMs(time));
}

void BrisenPlayerEngine::selectEmbeddedSubtitle(int id) { m_engine->selectSubtitleTrack(id); }

void BrisenPlayerEngine::clearEmbeddedSubtitle()
{
    if (!m_activeEmbeddedSubtitleId) return;
    m_engine->clearSubtitle();
    if (!m_embeddedTextCues.isEmpty()) {
        m_embeddedTextCues.clear();
        Q_EMIT embeddedTextCuesChanged();
    }
    if (!m_embeddedBitmapCues.empty()) {
        m_embeddedBitmapCues.clear();
        Q_EMIT embeddedBitmapCuesChanged();
    }
}

QVariant BrisenPlayerEngine::embeddedBitmapCueValue() const
{
    return QVariant::fromValue(QList<BitmapSubtitleCue>(m_embeddedBitmapCues.begin(), m_embeddedBitmapCues.end()));
}

} // namespace vezl
