import QtQuick

// A grid cell: its column's width at the leading edge, the gap after it; the tile is centred
// in the column.
Item {
    id: cell
    required property real columnWidth
    required property real cellWidth
    default property alias tile: column.data

    width: cellWidth
    height: column.height
    Item {
        id: column
        anchors.left: parent.left
        width: cell.columnWidth
        height: childrenRect.height
    }
}
