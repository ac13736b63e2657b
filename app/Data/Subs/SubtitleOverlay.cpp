/*
 * Derives the overlay's text and outline offsets from the plain fields, recomputing them on every
 * call.
 */
#include "app/Data/Subs/SubtitleOverlay.h"

#include "app/Data/Subs/VttParser.h"

#include <QStringList>

namespace vezl {

std::optional<QString> SubtitleOverlay::activeText() const
{
    if (cues.isEmpty()) return std::nullopt;
    // The offset is subtracted. With positionMs 5000 and offsetMs 1000, the cues active at 4000
    // are shown.
    const auto active = VttParser::activeCues(cues, positionMs - offsetMs);
    if (active.isEmpty()) return std::nullopt;
    QStringList texts;
    for (const auto& cue : active) texts.append(cue.text);
    return texts.join(u'\n');
}

std::array<QPointF, 4> SubtitleOverlay::outlineOffsets() const
{
    const double w = outlineWidth();
    return {QPointF(w, 0), QPointF(-w, 0), QPointF(0, w), QPointF(0, -w)};
}

} // namespace vezl
