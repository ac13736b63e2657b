#pragma once
// The adaptive columns of the poster grids (categories, My List, search): as many columns of at
// least `minimum` as fit `available` with `gap` between them, sharing the width up to
// `maximum` each; always at least one column. A GridView has no spacing of its own, so its cell
// is the column plus the gap; the grids lead from the right in the right-to-left window.
//
// AdaptiveGrid is the same for QML: set the four inputs, bind the cell to `cellWidth`.
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vezl {

struct GridColumns {
    int count = 1;
    double columnWidth = 0; // one column, without the gap
    double cellWidth = 0;   // column plus gap: a GridView's cellWidth
    friend bool operator==(const GridColumns&, const GridColumns&) = default;
};

GridColumns adaptiveColumns(double available, double minimum, double maximum, double gap);

class AdaptiveGrid : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double available READ available WRITE setAvailable NOTIFY inputsChanged)
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum NOTIFY inputsChanged)
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum NOTIFY inputsChanged)
    Q_PROPERTY(double gap READ gap WRITE setGap NOTIFY inputsChanged)
    Q_PROPERTY(int columns READ columns NOTIFY columnsChanged)
    Q_PROPERTY(double columnWidth READ columnWidth NOTIFY columnsChanged)
    Q_PROPERTY(double cellWidth READ cellWidth NOTIFY columnsChanged)
public:
    explicit AdaptiveGrid(QObject* parent = nullptr);

    double available() const { return m_available; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double gap() const { return m_gap; }
    void setAvailable(double value);
    void setMinimum(double value);
    void setMaximum(double value);
    void setGap(double value);
    int columns() const { return m_columns.count; }
    double columnWidth() const { return m_columns.columnWidth; }
    double cellWidth() const { return m_columns.cellWidth; }

Q_SIGNALS:
    void inputsChanged();
    void columnsChanged();

private:
    void set(double& field, double value);

    double m_available = 0;
    double m_minimum = 152;
    double m_maximum = 200;
    double m_gap = 22;
    GridColumns m_columns;
};

} // namespace vezl
