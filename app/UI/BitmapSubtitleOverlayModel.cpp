/*
 * Holds the picture cues, the playback position and offset, and the overlay size, and rebuilds the
 * frame rows from the overlay's active cues. New cues or a new size always rebuild; a timing
 * change rebuilds only when the set of active cue ids differs. The rebuilt rows go to the keyed
 * row model, then overlayChanged is emitted.
 */
#include "app/UI/BitmapSubtitleOverlayModel.h"

namespace vezl {

BitmapSubtitleOverlayModel::BitmapSubtitleOverlayModel(QObject* parent)
    : QObject(parent)
    , m_frames({{"cueId", [](const Frame& f) { return QVariant(f.cueId); }},
                {"image", [](const Frame& f) { return QVariant(f.image); }},
                {"frame", [](const Frame& f) { return QVariant(f.frame); }}},
               [](const Frame& f) { return QString::number(f.cueId); })
{
}

QVariant BitmapSubtitleOverlayModel::cues() const { return QVariant::fromValue(m_overlay.cues); }

void BitmapSubtitleOverlayModel::setCues(const QVariant& cues)
{
    // Pictures are not compared: a new list always redraws.
    m_overlay.cues = cues.value<QList<BitmapSubtitleCue>>();
    refresh();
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
    // The ids are read before the field changes, so a tick that leaves the same ids active emits
    // only timingChanged and makes no frames.
    const QList<int> before = activeIds();
    field = value;
    Q_EMIT timingChanged();
    if (activeIds() != before) refresh();
}

void BitmapSubtitleOverlayModel::setPositionMs(double ms) { retime(m_overlay.positionMs, static_cast<std::int64_t>(ms)); }
void BitmapSubtitleOverlayModel::setOffsetMs(double ms) { retime(m_overlay.offsetMs, static_cast<std::int64_t>(ms)); }

void BitmapSubtitleOverlayModel::setSize(QSizeF size)
{
    if (size == m_size) return;
    m_size = size;
    refresh();
}

void BitmapSubtitleOverlayModel::refresh()
{
    std::vector<Frame> frames;
    for (const auto& cue : m_overlay.activeCues())
        frames.push_back({cue.id, cue.image, BitmapSubtitleOverlay::frame(cue, m_size)});
    m_frames.setRows(std::move(frames));
    Q_EMIT overlayChanged();
}

} // namespace vezl
