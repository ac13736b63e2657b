#pragma once

#include "app/Data/Subs/SubtitleCue.h"

#include <QList>
#include <QString>

namespace vezl {

// The cues of one resolved candidate, already moved by the requested offset.
struct ResolvedSubtitle {
    QList<SubtitleCue> cues; // sorted by start
    QString source;
    QString language;
};

} // namespace vezl
