/*
 * Computes the columns of a poster grid from the available width, the minimum and maximum column
 * widths and the gap. The same computation is wrapped in a QML object that recomputes it whenever
 * an input changes.
 */
#include "app/UI/AdaptiveGrid.h"

#include <algorithm>
#include <cmath>

namespace vezl {

GridColumns adaptiveColumns(double available, double minimum, double maximum, double gap)
{
    // Non-finite or negative inputs are replaced so the sums below stay defined. minimum is kept
    // at least 1 so the divisor is positive.
    if (!std::isfinite(available) || available < 0) available = 0;
    minimum = std::isfinite(minimum) ? std::max(minimum, 1.0) : 1.0;
    maximum = std::isfinite(maximum) ? std::max(maximum, minimum) : minimum;
    gap = std::isfinite(gap) ? std::max(gap, 0.0) : 0.0;
    GridColumns out;
    // For example, with available 1000, minimum 152 and gap 22: floor(1022 / 174) gives 5 columns.
    // Each share is (1000 − 4×22) / 5 = 182.4, and the cell is 204.4.
    out.count = std::max(1, int(std::floor((available + gap) / (minimum + gap))));
    const double share = (available - (out.count - 1) * gap) / out.count;
    // Too narrow for one column: the column keeps its minimum and the grid overflows.
    out.columnWidth = std::clamp(share, minimum, maximum);
    out.cellWidth = out.columnWidth + gap;
    return out;
}

AdaptiveGrid::AdaptiveGrid(QObject* parent)
    : QObject(parent)
    , m_columns(adaptiveColumns(m_available, m_minimum, m_maximum, m_gap))
{
}

void AdaptiveGrid::setAvailable(double value) { set(m_available, value); }
void AdaptiveGrid::setMinimum(double value) { set(m_minimum, value); }
void AdaptiveGrid::setMaximum(double value) { set(m_maximum, value); }
void AdaptiveGrid::setGap(double value) { set(m_gap, value); }

void AdaptiveGrid::set(double& field, double value)
{
    if (field == value) return;
    field = value;
    // inputsChanged fires for every real input change, but columnsChanged fires only when the
    // computed result differs.
    Q_EMIT inputsChanged();
    const GridColumns next = adaptiveColumns(m_available, m_minimum, m_maximum, m_gap);
    if (next == m_columns) return;
    m_columns = next;
    Q_EMIT columnsChanged();
}

} // namespace vezl
