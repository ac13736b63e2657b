import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// One section tab: its title above a 22 by 2.5 point slot where the top bar draws the red
// underline of the active tab.
AbstractButton {
    id: tab
    property string title
    property bool active: false
    property bool highlighted: false
    readonly property Item underlineSlot: slot
    signal activated()
    signal hoverChanged(bool inside)

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: 11
    rightPadding: 11
    topPadding: 8
    bottomPadding: 8
    Accessible.role: Accessible.PageTab
    Accessible.name: title
    onClicked: activated()
    onHoveredChanged: hoverChanged(hovered)
    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()

    contentItem: Column {
        spacing: 5
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: tab.title
            textFormat: Text.PlainText
            color: tab.highlighted ? Brand.ink : Brand.inkMuted
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 14
            Behavior on color { ColorAnimation { duration: 150 } }
        }
        // The slot the top bar's one red underline glides into when this tab is active.
        Item {
            id: slot
            anchors.horizontalCenter: parent.horizontalCenter
            width: 22
            height: 2.5
        }
    }

    background: Rectangle {
        radius: 8
        color: "transparent"
        border.width: tab.visualFocus ? 2 : 0
        border.color: Brand.ink
    }

    HandCursor {}
}
