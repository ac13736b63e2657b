import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// The card every side panel is shown in: as tall as its rows up to `maxHeight`, then exactly
// that tall and scrolling with a visible bar; never wider than `maxWidth`. Laid out right to
// left, as the panels read.
Item {
    id: panel
    property real maxWidth: 320
    property real maxHeight: 340
    default property alias content: column.data
    readonly property bool scrolls: column.implicitHeight > maxHeight

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    implicitWidth: maxWidth
    implicitHeight: Math.min(column.implicitHeight, maxHeight)

    // Readable over any picture, a white one included.
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Brand.overlayScrim
    }
    Glass {
        anchors.fill: parent
        shape: "rounded"
        cornerRadius: 14
    }
    Flickable {
        id: flick
        objectName: "panelScroller"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight
        interactive: panel.scrolls
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: panel.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        Column {
            id: column
            width: flick.width
        }
    }
}
