import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// The player's circular glyph button: red while active, a faint white circle while hovered,
// clicks only inside the circle. Never takes the keyboard focus (the player's keys stay its own).
Item {
    id: button
    property string symbol
    property string help
    property bool active: false
    property real size: 15
    signal clicked()

    implicitWidth: 32
    implicitHeight: 32
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(1, 1, 1, 0.14)
        opacity: hover.hovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    SymbolIcon {
        anchors.centerIn: parent
        symbol: button.symbol
        size: Math.round(button.size * 1.25)
        weight: 600
        color: button.active ? Brand.red : "white"
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    MouseArea {
        id: area
        anchors.fill: parent
        // The circle is the hit shape: the frame's corners miss.
        containmentMask: QtObject {
            function contains(point: point): bool {
                return Math.hypot(point.x - area.width / 2, point.y - area.height / 2) <= area.width / 2
            }
        }
        onClicked: button.clicked()
    }
    ToolTip.visible: hover.hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
}
