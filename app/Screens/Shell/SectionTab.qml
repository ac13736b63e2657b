import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// One section tab: its title above a 22 by 2.5 point bar, red on the active tab.
AbstractButton {
    id: tab
    property string title
    property bool active: false
    property bool highlighted: false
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
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 22
            height: 2.5
            radius: 1.25
            color: tab.active ? Brand.red : "transparent"
            scale: tab.active ? 1 : 0.2
            Behavior on scale { NumberAnimation { duration: Brand.springDuration; easing.type: Easing.OutBack; easing.overshoot: Brand.springOvershoot } }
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
