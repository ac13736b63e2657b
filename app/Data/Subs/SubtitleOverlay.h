#pragma once
// SubtitleOverlay: what the text subtitle overlay draws at a playback position, computed apart
// from drawing so a view only lays out the values: the text of the active cues, the font size,
// the outline ring, the box and its margins. A plain value the caller rebuilds as playback
// advances; the view shows the text as plain text (never rich text) and lets input through.
#include "app/Data/Subs/SubtitleCue.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <optional>

namespace vezl {

struct SubtitleOverlay {
    QList<SubtitleCue> cues; // sorted by start
    qint64 positionMs = 0;
    double scale = 1.0;
    qint64 offsetMs = 0; // cues are looked up at positionMs - offsetMs
    double bottomInset = 0;
    double boxOpacity = 0; // 0 draws no box
    bool outline = false;
    bool raised = false; // lifts the box by raisedLift
    double baseFontSize = 0;
    double horizontalInset = 0;

    struct Shadow {
        double opacity;
        double radius;
        double dx;
        double dy;
    };

    static constexpr double raisedLift = 140;
    static constexpr double horizontalPadding = 24;
    static constexpr double verticalPadding = 10;
    static constexpr double cornerRadius = 10;
    static constexpr double lineSpacing = 6;
    static constexpr double outlineFactor = 1.6;
    static constexpr int fadeMs = 80;
    // Black shadows under the text, in drawing order.
    static constexpr std::array<Shadow, 2> softShadows{{{0.9, 2, 0, 1}, {0.9, 6, 0, 0}}};

    // The active cues' texts joined by line feeds, earliest start first; absent when none is active.
    std::optional<QString> activeText() const;
    double fontSize() const { return scale * baseFontSize; }
    // Zero when the outline is off.
    double outlineWidth() const { return outline ? outlineFactor * scale : 0.0; }
    // Space below the box.
    double bottomMargin() const { return bottomInset + (raised ? raisedLift : 0.0); }
    bool drawsBox() const { return boxOpacity > 0; }
    // The four sharp black copies that trace the outline ring: right, left, down, up.
    std::array<QPointF, 4> outlineOffsets() const;
};

} // namespace vezl
