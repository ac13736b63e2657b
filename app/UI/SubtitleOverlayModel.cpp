/*
 * Turns the overlay's cues, position and style into the view's text and its shadow-copy rows.
 * Timing setters refresh the shown text and signal timingChanged, while style setters rebuild the
 * copy rows and signal overlayChanged. textChanged fires only when the active text or the kept
 * text differs.
 */
#include "app/UI/SubtitleOverlayModel.h"

#include <cmath>
#include <numbers>

namespace vezl {

namespace {

using TextLayer = SubtitleOverlayModel::TextLayer;

// A ring of faint copies around (dx, dy) whose coverage adds up to the shadow's opacity.
void appendSoftShadow(std::vector<TextLayer>& layers, const SubtitleOverlay::Shadow& shadow)
{
    const int n = SubtitleOverlayModel::ringCopies;
    // n copies of opacity `each` stacked together cover 1 - (1 - each)^n, and this sets that equal
    // to the shadow's opacity: 0.5 with 8 copies gives about 0.083 each.
    const double each = 1.0 - std::pow(1.0 - shadow.opacity, 1.0 / n);
    const double reach = shadow.radius / 2;
    for (int i = 0; i < n; ++i) {
        // Copies sit every 360 / n degrees (45 with 8), at half the shadow's radius from its
        // offset.
        const double angle = 2 * std::numbers::pi * i / n;
        layers.push_back(
            {int(layers.size()), shadow.dx + reach * std::cos(angle), shadow.dy + reach * std::sin(angle), each});
    }
}

} // namespace

SubtitleOverlayModel::SubtitleOverlayModel(QObject* parent)
    : QObject(parent)
    , m_textLayers({{"dx", [](const TextLayer& l) { return QVariant(l.dx); }},
                    {"dy", [](const TextLayer& l) { return QVariant(l.dy); }},
                    {"alpha", [](const TextLayer& l) { return QVariant(l.alpha); }}},
                   [](const TextLayer& l) { return QString::number(l.place); })
{
    m_textLayers.setRows(layers());
    refreshText();
}

QVariant SubtitleOverlayModel::cues() const { return QVariant::fromValue(m_overlay.cues); }

void SubtitleOverlayModel::setCues(const QVariant& cues)
{
    auto list = cues.value<QList<SubtitleCue>>();
    // A QVariant that holds no cue list gives an empty list, and an equal list changes nothing.
    if (list == m_overlay.cues) return;
    m_overlay.cues = std::move(list);
    Q_EMIT timingChanged();
    refreshText();
}

template <typename T>
void SubtitleOverlayModel::assignStyle(T& field, T value)
{
    if (field == value) return;
    field = value;
    m_textLayers.setRows(layers());
    Q_EMIT overlayChanged();
}

template <typename T>
void SubtitleOverlayModel::assignTiming(T& field, T value)
{
    if (field == value) return;
    field = value;
    Q_EMIT timingChanged();
    refreshText();
}

// The cast truncates toward zero, so 1234.9 becomes 1234, and a move within the same millisecond
// emits nothing.
void SubtitleOverlayModel::setPositionMs(double ms) { assignTiming(m_overlay.positionMs, static_cast<qint64>(ms)); }
void SubtitleOverlayModel::setTextScale(double scale) { assignStyle(m_overlay.scale, scale); }
void SubtitleOverlayModel::setOffsetMs(double ms) { assignTiming(m_overlay.offsetMs, static_cast<qint64>(ms)); }
void SubtitleOverlayModel::setBottomInset(double inset) { assignStyle(m_overlay.bottomInset, inset); }
void SubtitleOverlayModel::setBoxOpacity(double opacity) { assignStyle(m_overlay.boxOpacity, opacity); }
void SubtitleOverlayModel::setOutline(bool on) { assignStyle(m_overlay.outline, on); }
void SubtitleOverlayModel::setRaised(bool on) { assignStyle(m_overlay.raised, on); }
void SubtitleOverlayModel::setBaseFontSize(double size) { assignStyle(m_overlay.baseFontSize, size); }
void SubtitleOverlayModel::setHorizontalInset(double inset) { assignStyle(m_overlay.horizontalInset, inset); }

void SubtitleOverlayModel::refreshText()
{
    const auto active = m_overlay.activeText();
    // With no active cue the last text stays, so the box can fade out still showing it while
    // hasText goes false.
    const QString shown = active ? *active : m_shown;
    if (active == m_active && shown == m_shown) return;
    m_active = active;
    m_shown = shown;
    Q_EMIT textChanged();
}

std::vector<SubtitleOverlayModel::TextLayer> SubtitleOverlayModel::layers() const
{
    std::vector<TextLayer> layers;
    // Shadow copies come first and the full-opacity outline copies after them, so the outline is
    // drawn over the shadows.
    for (const auto& shadow : SubtitleOverlay::softShadows) appendSoftShadow(layers, shadow);
    if (m_overlay.outline) {
        for (const QPointF& offset : m_overlay.outlineOffsets())
            layers.push_back({int(layers.size()), offset.x(), offset.y(), 1.0});
    }
    return layers;
}

} // namespace vezl
