import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// The poster grids' frame: adaptive columns (152 to 200 wide, 22 apart) leading from the right,
// 26 between rows, 36 from the sides, the scroll bar always shown. The delegate is placed at
// the leading edge of its column's cell; `cell` is the delegate's width.
GridView {
    id: grid
    property real sidePadding: 36
    property real rowGap: 26
    property real tileHeight: 228
    readonly property alias columns: adaptive

    AdaptiveGrid {
        id: adaptive
        available: Math.max(0, grid.parent ? grid.parent.width - 2 * grid.sidePadding : 0)
        minimum: 152
        maximum: 200
        gap: 22
    }

    // The gap sits inside each cell, after the column, so the grid is one gap wider than the
    // columns it shows; that gap falls into the trailing padding. Columns lead from the right
    // (x is never mirrored).
    x: LayoutMirroring.enabled ? (grid.parent ? grid.parent.width : 0) - grid.sidePadding - width : grid.sidePadding
    width: adaptive.columns * adaptive.cellWidth
    cellWidth: adaptive.cellWidth
    cellHeight: grid.tileHeight + grid.rowGap
    topMargin: 8
    bottomMargin: 40
    cacheBuffer: 0
    clip: false
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    keyNavigationEnabled: true

    ScrollBar.vertical: ScrollBar {
        parent: grid.parent
        visible: grid.visible
        anchors.top: grid.top
        anchors.bottom: grid.bottom
        anchors.right: parent.right
        policy: ScrollBar.AlwaysOn
    }
}
