#pragma once

#include <QHashFunctions>
#include <QString>

#include <functional>

namespace vezl {

// One text cue in milliseconds from the start of the media; shown for startMs <= t < endMs.
struct SubtitleCue {
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString text; // plain text, lines joined by "\n"

    friend bool operator==(const SubtitleCue&, const SubtitleCue&) = default;
};

inline size_t qHash(const SubtitleCue& cue, size_t seed = 0) noexcept
{
    return qHashMulti(seed, cue.startMs, cue.endMs, cue.text);
}

} // namespace vezl

template <>
struct std::hash<vezl::SubtitleCue> {
    size_t operator()(const vezl::SubtitleCue& cue) const noexcept { return vezl::qHash(cue); }
};
