/*
 * Keeps the subtitle layer's source, cue lists, subtitle clock and delay in step with a
 * PlayerModel and whichever engine it currently holds. setPlayer rewires the player's signals:
 * three of them recompute what is shown, engine changes go to refreshEngine, and delay changes go
 * to refreshOffset. refreshEngine rewires the engine's clock to refreshPosition and, for a
 * BrisenPlayerEngine, its embedded track and cue signals to refresh. Both connection lists are
 * dropped on every rewire and in the destructor, and every derived value emits its signal only
 * when it actually changes.
 */
#include "app/Screens/Player/SubtitleLayerModel.h"

#include "app/Player/BrisenPlayerEngine.h"

namespace vezl {

SubtitleLayerModel::SubtitleLayerModel(QObject* parent)
    : QObject(parent)
{
}

SubtitleLayerModel::~SubtitleLayerModel()
{
    for (const auto& c : m_playerConnections) disconnect(c);
    for (const auto& c : m_engineConnections) disconnect(c);
}

void SubtitleLayerModel::setPlayer(PlayerModel* player)
{
    // Setting the same player again neither rewires nor emits.
    if (m_player == player) return;
    // The old player's connections go first, so a previous player's signals no longer drive this
    // layer.
    for (const auto& c : m_playerConnections) disconnect(c);
    m_playerConnections.clear();
    m_player = player;
    if (player) {
        for (auto signal : {&PlayerModel::subsOffChanged, &PlayerModel::pipActiveChanged, &PlayerModel::resolvedSubChanged})
            m_playerConnections.push_back(connect(player, signal, this, &SubtitleLayerModel::refresh));
        m_playerConnections.push_back(
            connect(player, &PlayerModel::engineChanged, this, &SubtitleLayerModel::refreshEngine));
        m_playerConnections.push_back(
            connect(player, &PlayerModel::subtitleOffsetMsChanged, this, &SubtitleLayerModel::refreshOffset));
    }
    Q_EMIT playerChanged();
    // Both refreshes run even when the player is null: the offset falls to 0, and refreshEngine
    // then sees no engine and clears its connections, position and layer.
    refreshOffset();
    refreshEngine();
}

void SubtitleLayerModel::setChromeVisible(bool visible)
{
    if (m_chromeVisible == visible) return;
    m_chromeVisible = visible;
    Q_EMIT chromeVisibleChanged();
}

void SubtitleLayerModel::refreshEngine()
{
    // The engine is only ever reached through the player, so no player means no engine.
    PlaybackEngine* current = m_player ? m_player->engine() : nullptr;
    // Connections are rebuilt only for a different engine object, but position and layer are
    // refreshed on every call, including when setPlayer hands over a player holding the same
    // engine.
    if (current != m_engine) {
        for (const auto& c : m_engineConnections) disconnect(c);
        m_engineConnections.clear();
        m_engine = current;
        if (current) {
            m_engineConnections.push_back(connect(current, &PlaybackEngine::subtitlePositionMsChanged, this,
                                                  &SubtitleLayerModel::refreshPosition));
        }
        // Only the own engine shows tracks inside the media.
        if (auto* own = qobject_cast<BrisenPlayerEngine*>(current)) {
            // qobject_cast yields null for any other engine, which then gets only the clock
            // connection.
            for (auto signal : {&BrisenPlayerEngine::activeEmbeddedSubtitleIdChanged,
                                &BrisenPlayerEngine::embeddedTextCuesChanged,
                                &BrisenPlayerEngine::embeddedBitmapCuesChanged})
                m_engineConnections.push_back(connect(own, signal, this, &SubtitleLayerModel::refresh));
        }
    }
    refreshPosition();
    refresh();
}

SubtitleLayerModel::Shown SubtitleLayerModel::decide(const PlaybackEngine* engine) const
{
    // These checks come first, so subtitles off, the floating window or a missing engine hide
    // every track whatever else is set.
    if (!m_player || m_player->subsOff() || m_player->pipActive() || !engine) return Shown::None;
    // An active embedded track is tested before the downloaded subtitle and so takes precedence
    // over it.
    if (engine->activeEmbeddedSubtitleId()) return Shown::Embedded;
    if (m_player->resolvedSub()) return Shown::External;
    return Shown::None;
}

void SubtitleLayerModel::refresh()
{
    const PlaybackEngine* current = m_engine;
    const Shown shown = decide(current);
    QList<SubtitleCue> texts;
    QList<BitmapSubtitleCue> pictures;
    if (shown == Shown::Embedded) {
        // Text cues come through the general engine interface; pictures come only from the own
        // engine, so any other engine shows embedded text with an empty picture list.
        texts = current->embeddedTextCues();
        if (const auto* own = qobject_cast<const BrisenPlayerEngine*>(current)) {
            for (const auto& cue : own->embeddedBitmapCues()) pictures.append(cue);
        }
    } else if (shown == Shown::External) {
        // resolvedSub() is non-null here because decide returns External only after checking it.
        texts = m_player->resolvedSub()->cues;
    }
    // Pictures have no equality: a new list from the engine always redraws.
    if (shown == m_shown && texts == m_textCues && pictures.isEmpty() && m_pictureCues.isEmpty()) return;
    m_shown = shown;
    m_textCues = std::move(texts);
    m_pictureCues = std::move(pictures);
    Q_EMIT layerChanged();
}

void SubtitleLayerModel::refreshPosition()
{
    // Without an engine the subtitle clock reads 0.
    const double position = m_engine ? double(m_engine->subtitlePositionMs()) : 0.0;
    if (position == m_positionMs) return;
    m_positionMs = position;
    Q_EMIT positionMsChanged();
}

void SubtitleLayerModel::refreshOffset()
{
    // Without a player the delay reads 0.
    const double offset = m_player ? double(m_player->subtitleOffsetMs()) : 0.0;
    if (offset == m_offsetMs) return;
    m_offsetMs = offset;
    Q_EMIT offsetMsChanged();
}

} // namespace vezl
