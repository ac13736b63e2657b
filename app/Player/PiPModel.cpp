/*
 * Holds what the panel draws and derives the visible subtitle line from it. Each setter passes
 * through one guard, which returns on an equal value, emits that field's signal and recomputes
 * activeText. activeText has its own signal, which fires only when the joined text really changes.
 */
#include "app/Player/PiPModel.h"

namespace vezl {

PiPModel::PiPModel(QObject* parent)
    : QObject(parent)
{
}

// The early return leaves the enclosing setter, so an unchanged value skips refreshActiveText() as
// well. Style changes also recompute, find the same text and stay quiet.
#define VEZL_PIP_ASSIGN(field, value, signal)                                                                          \
    do {                                                                                                               \
        if ((field) == (value)) return;                                                                                \
        (field) = (value);                                                                                             \
        Q_EMIT signal();                                                                                               \
        refreshActiveText();                                                                                           \
    } while (false)

void PiPModel::setCues(const QList<SubtitleCue>& cues) { VEZL_PIP_ASSIGN(m_cues, cues, cuesChanged); }
void PiPModel::setPositionMs(qint64 ms) { VEZL_PIP_ASSIGN(m_positionMs, ms, positionMsChanged); }
void PiPModel::setOffsetMs(qint64 ms) { VEZL_PIP_ASSIGN(m_offsetMs, ms, offsetMsChanged); }
void PiPModel::setSubsOff(bool off) { VEZL_PIP_ASSIGN(m_subsOff, off, subsOffChanged); }
void PiPModel::setScale(double scale) { VEZL_PIP_ASSIGN(m_scale, scale, scaleChanged); }
void PiPModel::setBoxOpacity(double opacity) { VEZL_PIP_ASSIGN(m_boxOpacity, opacity, boxOpacityChanged); }
void PiPModel::setOutline(bool outline) { VEZL_PIP_ASSIGN(m_outline, outline, outlineChanged); }

#undef VEZL_PIP_ASSIGN

void PiPModel::refreshActiveText()
{
    QStringList lines;
    if (!m_subsOff) {
        // The offset shifts the lookup: position 10000 with offset 500 tests cues at 9500.
        const qint64 at = m_positionMs - m_offsetMs;
        for (const auto& cue : m_cues)
            if (cue.startMs <= at && at < cue.endMs) lines.append(cue.text);
    }
    // Lines are joined with newlines; when no cue matches, the text is empty.
    const QString text = lines.join(QLatin1Char('\n'));
    if (text == m_activeText) return;
    m_activeText = text;
    Q_EMIT activeTextChanged();
}

} // namespace vezl
