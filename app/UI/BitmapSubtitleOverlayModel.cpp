#include "app/UI/BitmapSubtitleOverlayModel.h"

#include <QVariantMap>

namespace vezl {

BitmapSubtitleOverlayModel::BitmapSubtitleOverlayModel(QObject* parent)
    : QObject(parent)
{
}

QVariant BitmapSubtitleOverlayModel::cues() const { return QVariant::fromValue(m_overlay.cues); }

void BitmapSubtitleOverlayModel::setCues(const QVariant& cues)
{
    // Pictures are not compared: a new list always redraws.
    m_overlay.cues = cues.value<QList<BitmapSubtitleCue>>();
    Q_EMIT overlayChanged();
}

QList<int> BitmapSubtitleOverlayModel::activeIds() const
{
    QList<int> ids;
    for (const auto& cue : m_overlay.activeCues()) ids.append(cue.id);
    return ids;
}

void BitmapSubtitleOverlayModel::retime(std::int64_t& field, std::int64_t value)
{
    if (value == field) return;
    const QList<int> before = activeIds();
    field = value;
    Q_EMIT timingChanged();
    if (activeIds() != before) Q_EMIT overlayChanged();
}

void BitmapSubtitleOverlayModel::setPositionMs(double ms) { retime(m_overlay.positionMs, static_cast<std::int64_t>(ms)); }
void BitmapSubtitleOverlayModel::setOffsetMs(double ms) { retime(m_overlay.offsetMs, static_cast<std::int64_t>(ms)); }

void BitmapSubtitleOverlayModel::setSize(QSizeF size)
{
    if (size == m_size) return;
    m_size = size;
    Q_EMIT overlayChanged();
}

QVariantList BitmapSubtitleOverlayModel::activeFrames() const
{
    QVariantList frames;
    for (const auto& cue : m_overlay.activeCues()) {
        const QRectF frame = BitmapSubtitleOverlay::frame(cue, m_size);
        frames.append(QVariantMap{{QStringLiteral("id"), cue.id},
                                  {QStringLiteral("image"), cue.image},
                                  {QStringLiteral("x"), frame.x()},
                                  {QStringLiteral("y"), frame.y()},
                                  {QStringLiteral("width"), frame.width()},
                                  {QStringLiteral("height"), frame.height()}});
    }
    return frames;
}

} // namespace vezl
