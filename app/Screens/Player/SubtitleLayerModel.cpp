#include "app/Screens/Player/SubtitleLayerModel.h"

#include "app/Screens/Player/PlayerModelNames.h"

#include <QMetaProperty>
#include <QVariantMap>

namespace vezl {

namespace names = player_names;

namespace {

QVariant read(const QObject* object, const char* property) { return object ? object->property(property) : QVariant(); }

QList<BitmapSubtitleCue> pictureCuesFrom(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QList<BitmapSubtitleCue>>())
        return value.value<QList<BitmapSubtitleCue>>();
    return {};
}

} // namespace

SubtitleLayerModel::SubtitleLayerModel(QObject* parent)
    : QObject(parent)
{
}

SubtitleLayerModel::~SubtitleLayerModel()
{
    for (const auto& c : m_playerConnections) disconnect(c);
    for (const auto& c : m_engineConnections) disconnect(c);
}

QList<SubtitleCue> SubtitleLayerModel::textCuesFrom(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QList<SubtitleCue>>()) return value.value<QList<SubtitleCue>>();
    QList<SubtitleCue> cues;
    if (value.metaType() != QMetaType::fromType<QVariantList>()) return cues;
    for (const QVariant& entry : value.toList()) {
        const QVariantMap map = entry.toMap();
        cues.append(SubtitleCue{map.value(QStringLiteral("startMs")).toLongLong(),
                                map.value(QStringLiteral("endMs")).toLongLong(),
                                map.value(QStringLiteral("text")).toString()});
    }
    return cues;
}

void SubtitleLayerModel::setPlayer(QObject* player)
{
    if (m_player == player) return;
    for (const auto& c : m_playerConnections) disconnect(c);
    m_playerConnections.clear();
    m_player = player;
    for (const char* property : {names::subsOff, names::pipActive, names::hasResolvedSub, names::resolvedSubCues})
        follow(player, property, "refresh()", m_playerConnections);
    follow(player, names::engine, "refreshEngine()", m_playerConnections);
    follow(player, names::subtitleOffsetMs, "refreshOffset()", m_playerConnections);
    Q_EMIT playerChanged();
    refreshOffset();
    refreshEngine();
}

void SubtitleLayerModel::setChromeVisible(bool visible)
{
    if (m_chromeVisible == visible) return;
    m_chromeVisible = visible;
    Q_EMIT chromeVisibleChanged();
}

void SubtitleLayerModel::follow(QObject* object, const char* property, const char* slot,
                                std::vector<QMetaObject::Connection>& into)
{
    if (!object) return;
    const QMetaProperty watched = object->metaObject()->property(object->metaObject()->indexOfProperty(property));
    if (!watched.isValid() || !watched.hasNotifySignal()) return;
    const QMetaMethod target = staticMetaObject.method(staticMetaObject.indexOfSlot(slot));
    into.push_back(connect(object, watched.notifySignal(), this, target));
}

QObject* SubtitleLayerModel::engine() const { return qvariant_cast<QObject*>(read(m_player, names::engine)); }

void SubtitleLayerModel::refreshEngine()
{
    QObject* current = engine();
    if (current != m_engine) {
        for (const auto& c : m_engineConnections) disconnect(c);
        m_engineConnections.clear();
        m_engine = current;
        for (const char* property :
             {names::activeEmbeddedSubtitleId, names::embeddedTextCues, names::embeddedBitmapCues})
            follow(current, property, "refresh()", m_engineConnections);
        follow(current, names::subtitlePositionMs, "refreshPosition()", m_engineConnections);
    }
    refreshPosition();
    refresh();
}

SubtitleLayerModel::Shown SubtitleLayerModel::decide(QObject* engine) const
{
    if (!m_player || read(m_player, names::subsOff).toBool() || read(m_player, names::pipActive).toBool() || !engine)
        return Shown::None;
    const QVariant embedded = read(engine, names::activeEmbeddedSubtitleId);
    if (embedded.isValid() && embedded.toInt() >= 0) return Shown::Embedded;
    if (read(m_player, names::hasResolvedSub).toBool()) return Shown::External;
    return Shown::None;
}

void SubtitleLayerModel::refresh()
{
    QObject* current = m_engine;
    const Shown shown = decide(current);
    QList<SubtitleCue> texts;
    QList<BitmapSubtitleCue> pictures;
    if (shown == Shown::Embedded) {
        texts = textCuesFrom(read(current, names::embeddedTextCues));
        pictures = pictureCuesFrom(read(current, names::embeddedBitmapCues));
    } else if (shown == Shown::External) {
        texts = textCuesFrom(read(m_player, names::resolvedSubCues));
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
    const double position = double(read(m_engine, names::subtitlePositionMs).toLongLong());
    if (position == m_positionMs) return;
    m_positionMs = position;
    Q_EMIT positionMsChanged();
}

void SubtitleLayerModel::refreshOffset()
{
    const double offset = double(read(m_player, names::subtitleOffsetMs).toLongLong());
    if (offset == m_offsetMs) return;
    m_offsetMs = offset;
    Q_EMIT offsetMsChanged();
}

} // namespace vezl
