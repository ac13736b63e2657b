/*
 * Derives the seek bar's drawn geometry and time label from four playback and layout inputs plus
 * two pointer states, hover and drag. Each setter goes through update, which emits the single
 * changed signal only on a real change, and every output is recomputed from the stored fields when
 * read. A pointer x becomes a clamped share. Press and drag store that share, and release clears
 * the drag before reporting its own share through committed.
 */
#include "app/Screens/Player/ScrubberModel.h"

#include "app/Screens/Player/PlayerFormat.h"

#include <algorithm>
#include <cmath>

namespace vezl {

namespace {
// NaN is mapped to 0 explicitly because std::clamp returns NaN unchanged; for example 1.4 gives 1
// and -0.2 gives 0.
double clampShare(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }
} // namespace

ScrubberModel::ScrubberModel(QObject* parent)
    : QObject(parent)
{
}

void ScrubberModel::update(double& field, double value)
{
    // NaN never equals itself, so without the second test writing NaN over NaN would emit on every
    // call.
    if (field == value || (std::isnan(field) && std::isnan(value))) return;
    field = value;
    Q_EMIT changed();
}

void ScrubberModel::setPosition(double v) { update(m_position, v); }
void ScrubberModel::setDuration(double v) { update(m_duration, v); }
void ScrubberModel::setBuffered(double v) { update(m_buffered, v); }
void ScrubberModel::setWidth(double v) { update(m_width, v); }

double ScrubberModel::played() const
{
    // The negated test also rejects a NaN duration. For example, position 30 with duration 120
    // gives 0.25.
    if (!(m_duration > 0)) return 0;
    return clampShare(m_position / m_duration);
}

// While a drag runs, the bar follows the pointer rather than playback.
double ScrubberModel::shownFraction() const { return m_drag ? *m_drag : played(); }

// NaN, infinite or sub-point widths all become 1, so shareAt never divides by zero.
double ScrubberModel::barWidth() const { return std::isfinite(m_width) ? std::max(1.0, m_width) : 1.0; }

double ScrubberModel::bufferedWidth() const
{
    // The buffered part is never drawn shorter than the shown part: width 200, buffered 0.3 and a
    // drag at 0.5 gives 100.
    return barWidth() * clampShare(std::max(std::isnan(m_buffered) ? 0.0 : m_buffered, shownFraction()));
}

std::optional<double> ScrubberModel::labelFraction() const { return m_drag ? m_drag : m_hover; }

double ScrubberModel::labelX() const
{
    const auto f = labelFraction();
    if (!f) return 0;
    const double w = barWidth();
    // With width 400: share 0.5 gives 172, share 0.02 gives 8-28, raised to 0, and share 1 gives
    // 372, lowered to 340.
    return std::min(w - labelRoom, std::max(0.0, *f * w - labelLead));
}

QString ScrubberModel::labelText() const
{
    const auto f = labelFraction();
    return f ? PlayerFormat::timecode(*f * m_duration) : QString();
}

double ScrubberModel::shareAt(double x) const { return clampShare(x / barWidth()); }

void ScrubberModel::hover(double x)
{
    const double f = shareAt(x);
    // An empty optional never equals a value, so the first hover always emits.
    if (m_hover == f) return;
    m_hover = f;
    Q_EMIT changed();
}

void ScrubberModel::leave()
{
    if (!m_hover) return;
    m_hover.reset();
    Q_EMIT changed();
}

// A press is treated as a drag, so a click without motion still leaves a drag for release to end.
void ScrubberModel::press(double x) { drag(x); }

void ScrubberModel::drag(double x)
{
    const double f = shareAt(x);
    if (m_drag == f) return;
    m_drag = f;
    Q_EMIT changed();
}

void ScrubberModel::release(double x)
{
    // The committed share comes from the release x, not from the stored drag, and release emits
    // even when no drag was running.
    const double f = shareAt(x);
    m_drag.reset();
    Q_EMIT changed();
    Q_EMIT committed(f);
}

} // namespace vezl
